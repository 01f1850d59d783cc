/** What every viewer receives from the shell (or from an archive viewer). */
export interface ViewerProps {
  file: File;
  onBroken?: () => void;
}
