import { useEffect, useState, type ReactNode } from 'react';
import { LegalMarkdown } from './LegalMarkdown';
import { THIRD_PARTY_LICENSES_PATH } from './legalTexts';

export const TEXT_LICENSES_UNAVAILABLE = '开源许可清单加载失败，暂时无法显示。';

// The list of bundled third-party code with its licences is written at build time
// from what the bundle really holds, so it cannot be part of that bundle: it is an
// asset beside the code, fetched when shown.
async function loadLicences(): Promise<string> {
  const response = await fetch(THIRD_PARTY_LICENSES_PATH);
  // A path the asset store lacks is answered with the entry document.
  const type = response.headers.get('content-type') ?? '';
  if (!response.ok || type.startsWith('text/html')) throw new Error(`licence list unavailable (${response.status})`);
  const text = await response.text();
  if (!text.trim()) throw new Error('licence list is empty');
  return text;
}

/** The licence list, or one sentence saying that it could not be loaded. */
export function LicensesPanel(): ReactNode {
  const [text, setText] = useState<string | null>(null);
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    let live = true;
    loadLicences().then(
      (t) => live && setText(t),
      (error: unknown) => {
        if (!live) return;
        console.error('开源许可清单加载失败：', error);
        setFailed(true);
      },
    );
    return () => {
      live = false;
    };
  }, []);
  return (
    <>
      <p>
        完整清单随产品一同分发：<code>{THIRD_PARTY_LICENSES_PATH}</code>（全文见下方）
      </p>
      {failed ? (
        <p role="alert">
          {TEXT_LICENSES_UNAVAILABLE}
        </p>
      ) : text === null ? (
        <p className="viewer-loading">正在加载…</p>
      ) : (
        <LegalMarkdown source={text} />
      )}
    </>
  );
}
