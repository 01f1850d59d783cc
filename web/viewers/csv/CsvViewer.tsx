import { useState, type ReactNode } from 'react';
import { PARSE_LIMITS_MB, TextViewer, ViewerNotice, type ViewerProps } from '../../shell/kit';
import type { EncodingName } from '../common/encoding';
import { EncodingPicker } from '../common/EncodingPicker';
import { SpreadsheetTable } from '../common/SpreadsheetTable';
import { ViewerFrame } from '../common/ViewerFrame';
import { useViewerLoad, type LoadContext } from '../common/useViewerLoad';
import { runWorkerJob } from '../common/workerJob';
import { readCsvHead, type CsvHead, type CsvRequest } from './csvRead';
import './csv.css';

/** Records shown at first, as every sheet shows its first 200 rows. */
export const CSV_PREVIEW_ROWS = 200;
/** Records shown after "加载更多行"; longer files are for a spreadsheet program. */
export const CSV_FULL_ROWS = 10000;
export const CSV_FAILED = '无法读取此表格文件（可能已损坏或编码不受支持）。';

const DELIMITER_TEXT: Record<string, string> = { ',': '逗号', ';': '分号', '\t': '制表符', '|': '竖线' };

async function readHead(file: File, ctx: LoadContext, rows: number, chosen: EncodingName | null): Promise<CsvHead> {
  const request: CsvRequest = { file, name: file.name, rows, chosen };
  // Parsed in a worker, so a file of one enormous line cannot hold the page.
  if (typeof Worker === 'undefined') return readCsvHead(request);
  return runWorkerJob<CsvRequest, CsvHead>(() => new Worker(new URL('./csv.worker.ts', import.meta.url), { type: 'module' }), request, {
    signal: ctx.signal,
    failureMessage: 'csv worker failed',
  });
}

export default function CsvViewer({ file, onBroken }: ViewerProps): ReactNode {
  const [options, setOptions] = useState<{ file: File; rows: number; encoding: EncodingName | null; plain: boolean }>({
    file,
    rows: CSV_PREVIEW_ROWS,
    encoding: null,
    plain: false,
  });
  const mine = options.file === file ? options : { file, rows: CSV_PREVIEW_ROWS, encoding: null, plain: false };
  const [zoom, setZoom] = useState(1);
  const state = useViewerLoad(file, (f, ctx) => readHead(f, ctx, mine.rows, mine.encoding), {
    failure: CSV_FAILED,
    onBroken,
    ceiling: { mb: PARSE_LIMITS_MB.csv, what: '该表格' },
    tag: '[CsvViewer]',
  }, [mine.rows, mine.encoding]);

  if (mine.plain) {
    return (
      <div className="csv-viewer viewer-column" data-testid="csv-viewer">
        <div className="csv-meta">
          <button type="button" className="view-switch" data-testid="csv-table-view" onClick={() => setOptions({ ...mine, plain: false })}>
            表格视图
          </button>
        </div>
        <TextViewer file={file} />
      </div>
    );
  }

  return (
    <ViewerFrame state={state} loading="正在读取表格…">
      {(head) => {
        const rows = head.header ? head.rows.slice(1) : head.rows;
        return (
          <div className="csv-viewer viewer-column" data-testid="csv-viewer">
            <div className="csv-meta" data-testid="csv-meta">
              <EncodingPicker encoding={head.encoding} source={head.source} onEncoding={(encoding) => setOptions({ ...mine, encoding })} testIdPrefix="csv" />
              <span data-testid="csv-delimiter">{`分隔符：${DELIMITER_TEXT[head.delimiter] ?? head.delimiter}`}</span>
              <button type="button" className="view-switch" data-testid="csv-plain-view" onClick={() => setOptions({ ...mine, plain: true })}>
                纯文本视图
              </button>
            </div>
            {head.more && (
              <ViewerNotice
                tone="info"
                testId="csv-more"
                action={
                  mine.rows < CSV_FULL_ROWS ? (
                    <button type="button" className="viewer-notice-action" onClick={() => setOptions({ ...mine, rows: CSV_FULL_ROWS })}>
                      {`加载更多行（最多 ${CSV_FULL_ROWS.toLocaleString()} 行）`}
                    </button>
                  ) : undefined
                }
              >
                {mine.rows < CSV_FULL_ROWS
                  ? `已显示前 ${mine.rows} 行。`
                  : `已显示前 ${CSV_FULL_ROWS.toLocaleString()} 行；更长的内容请用表格程序查看，或切换到纯文本视图。`}
              </ViewerNotice>
            )}
            {head.clipped && <ViewerNotice tone="info">部分过长的单元格或过宽的行已截断显示。</ViewerNotice>}
            <SpreadsheetTable
              sheets={[{ name: file.name, rows }]}
              active={0}
              onActive={() => {}}
              maxRows={mine.rows}
              contentKey={file}
              zoom={zoom}
              setZoom={setZoom}
              header={head.header ? head.rows[0] : null}
              gridLabels
            />
          </div>
        );
      }}
    </ViewerFrame>
  );
}
