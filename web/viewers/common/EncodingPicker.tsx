import type { ReactNode } from 'react';
import { ENCODING_CHOICES, isEncodingName, type EncodingName, type EncodingSource } from './encoding';

const SOURCE_TEXT: Record<EncodingSource, string> = {
  bom: '字节顺序标记',
  pattern: '自动检测',
  utf8: '自动检测',
  detector: '自动检测',
  fallback: '默认',
  chosen: '手动选择',
};

export interface EncodingPickerProps {
  encoding: EncodingName;
  source: EncodingSource;
  onEncoding(encoding: EncodingName): void;
  /** Prefix of the test ids: `{prefix}-encoding` and `{prefix}-encoding-select`. */
  testIdPrefix: string;
}

/** The encoding a text was read in, how it was settled, and the choice to read it in another. */
export function EncodingPicker({ encoding, source, onEncoding, testIdPrefix }: EncodingPickerProps): ReactNode {
  return (
    <>
      <span data-testid={`${testIdPrefix}-encoding`}>{`编码：${encoding}（${SOURCE_TEXT[source]}）`}</span>
      <label className="text-encoding-pick">
        以其他编码打开
        <select
          data-testid={`${testIdPrefix}-encoding-select`}
          value={encoding}
          onChange={(e) => {
            if (isEncodingName(e.target.value)) onEncoding(e.target.value);
          }}
        >
          {ENCODING_CHOICES.map(([name]) => (
            <option key={name} value={name}>
              {name}
            </option>
          ))}
        </select>
      </label>
    </>
  );
}
