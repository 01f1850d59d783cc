import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { currentPlatform } from '../../src/host';
import { TEXT_MAX_BYTES } from '../../viewers/text/textModel';
import { openMailComposer } from '../../src/externalLinks';
import { quitProgram, usePresence } from '../../src/edition';
import { MAX_COMIC_PAGES, MAX_PAGE_BYTES } from '../../viewers/archive/comicPages';
import { MAX_ARCHIVE_ENTRIES, MAX_ENTRY_UNCOMPRESSED, MAX_TOTAL_UNCOMPRESSED, PARSE_LIMITS_MB } from '../limits';
import { APP_VERSION, CONTACT_ADDRESS, PRIVACY_POLICY_URL } from '../product';
import { copyText, FORMAT_WISH_MAX, wishBody, wishMailUrl } from './formatWish';
import { LegalMarkdown } from './LegalMarkdown';
import { LicensesPanel } from './LicensesPanel';
import { PRIVACY_POLICY, TERMS_OF_USE } from './legalTexts';
import { UpdatePanel } from './UpdatePanel';
import './drawer.css';

type View = 'menu' | 'guide' | 'format' | 'update' | 'about';

const TITLES: Record<Exclude<View, 'menu'>, string> = {
  guide: '使用说明',
  format: '格式许愿',
  update: '检查更新',
  about: '关于',
};

const MENU: { view: Exclude<View, 'menu'>; icon: string }[] = [
  { view: 'guide', icon: '📖' },
  { view: 'format', icon: '✉' },
  { view: 'update', icon: '⟳' },
  { view: 'about', icon: 'ⓘ' },
];

const FOCUSABLE = 'button:not([disabled]), [href], input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

function focusables(root: HTMLElement): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>(FOCUSABLE)).filter(
    (el) => el.getClientRects().length > 0 || el === document.activeElement,
  );
}

export interface SettingsDrawerProps {
  open: boolean;
  onClose: () => void;
}

export function SettingsDrawer({ open, onClose }: SettingsDrawerProps): ReactNode {
  const [view, setView] = useState<View>('menu');
  const presence = usePresence();
  const drawerRef = useRef<HTMLElement>(null);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  // Every opening starts at the menu; focus moves in and comes back on close.
  useLayoutEffect(() => {
    if (!open) return;
    setView('menu');
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const overflow = document.body.style.overflow;
    document.body.style.overflow = 'hidden';
    drawerRef.current?.focus();
    return () => {
      document.body.style.overflow = overflow;
      before?.focus?.();
    };
  }, [open]);

  useEffect(() => {
    if (!open) return;
    const onKey = (event: KeyboardEvent) => {
      const drawer = drawerRef.current;
      if (!drawer) return;
      if (event.key === 'Escape') {
        event.preventDefault();
        event.stopPropagation();
        closeRef.current();
        return;
      }
      if (event.key !== 'Tab') return;
      const items = focusables(drawer);
      if (items.length === 0) {
        event.preventDefault();
        drawer.focus();
        return;
      }
      const first = items[0];
      const last = items[items.length - 1];
      const active = document.activeElement;
      const inside = active instanceof Node && drawer.contains(active);
      if (event.shiftKey) {
        if (active === first || active === drawer || !inside) {
          event.preventDefault();
          last.focus();
        }
      } else if (active === last || !inside) {
        event.preventDefault();
        first.focus();
      }
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [open]);

  if (!open) return null;
  return (
    <>
      <div className="settings-overlay" data-testid="settings-overlay" onClick={onClose} />
      <aside className="settings-drawer" role="dialog" aria-modal="true" aria-label="设置" tabIndex={-1} ref={drawerRef}>
        <header className="settings-head">
          <button type="button" className="settings-close" aria-label="关闭" onClick={onClose}>
            ×
          </button>
        </header>
        {view === 'menu' ? (
          <nav className="settings-menu" aria-label="设置导航">
            <p className="settings-group">设置</p>
            {MENU.map(({ view: target, icon }) => (
              <button key={target} type="button" className="settings-item" onClick={() => setView(target)}>
                <span className="settings-item-icon" aria-hidden="true">
                  {icon}
                </span>
                <span className="settings-item-label">{TITLES[target]}</span>
                <span className="settings-item-arrow" aria-hidden="true">
                  ›
                </span>
              </button>
            ))}
            {presence === 'present' && (
              <button type="button" className="settings-item" data-testid="quit-program" onClick={() => void quitProgram()}>
                <span className="settings-item-icon" aria-hidden="true">
                  ⏻
                </span>
                <span className="settings-item-label">退出晴川文阅</span>
              </button>
            )}
            {presence === 'quit' && (
              <p className="settings-note" role="status" data-testid="program-quit">
                晴川文阅已退出，可以关闭此页面。
              </p>
            )}
          </nav>
        ) : (
          <div className="settings-view">
            <div className="settings-bar">
              <button type="button" className="settings-back" onClick={() => setView('menu')}>
                ← 返回
              </button>
              <h2>{TITLES[view]}</h2>
            </div>
            {view === 'guide' && <GuideView />}
            {view === 'format' && <FormatWishView />}
            {view === 'update' && <UpdateView />}
            {view === 'about' && <AboutView />}
          </div>
        )}
      </aside>
    </>
  );
}

function Card({ title, children, label }: { title?: string; label?: string; children: ReactNode }): ReactNode {
  return (
    <section className="settings-card" aria-label={label}>
      {title && <h3>{title}</h3>}
      {children}
    </section>
  );
}

const MIB = 1024 * 1024;

const FORMAT_NOTES: [string, string][] = [
  ['旧版 DOC / PPT', '：内容级近似还原。页眉页脚图片、复杂文本框位置、 艺术字 / 3D / 动画可能缺失；需要完整版式时请另存为 DOCX / PPTX 或 PDF。'],
  ['CorelDRAW（CDR）', '：位图填充（照片 / 纹理）当前引擎无法完整渲染， 会在顶部提示并可切换到文件内嵌预览；对象位于页框外时按内容范围完整显示。'],
  ['DWG / DXF', '：含外部参照或代理对象的图纸，部分图元可能缺失； 显示不全时先点「适配屏幕」或缩放查看。'],
  ['Illustrator（AI）', '：PDF 兼容型按内嵌 PDF 页数显示； 多画板文件只有在内嵌 PDF 确实多页时才会连续显示。'],
  ['TIFF', '：多帧连续滚动，同时最多保留 3 帧以控制内存。'],
  ['RTF', '：复杂域、列表符号与部分排版可能有偏差。'],
  ['音频（裸 AAC）', '：无 MP4 容器的 ADTS 流会先在本机转封装再播放。'],
  ['视频 / HEIC', '：能否播放取决于系统或浏览器解码器；不支持时会给出明确提示。'],
  ['字体', '：仅预览字形表，不会安装字体到系统。'],
];

export function limitsLine(): string {
  const L = PARSE_LIMITS_MB;
  return `文本 ${TEXT_MAX_BYTES / MIB} MB；CAD ${L.cad} MB；旧版 PPT ${L.oldPpt} MB；XLS / XLSB / ODS ${L.xls} MB；Parquet ${L.parquet} MB；SQLite ${L.sqlite} MB。`;
}

export function archiveLine(): string {
  const entries = MAX_ARCHIVE_ENTRIES % 10000 === 0 ? `${MAX_ARCHIVE_ENTRIES / 10000} 万` : String(MAX_ARCHIVE_ENTRIES);
  return `压缩包：解压总量 ${MAX_TOTAL_UNCOMPRESSED / (1024 * MIB)} GB、单条目 ${MAX_ENTRY_UNCOMPRESSED / MIB} MB、最多 ${entries}条；CBZ 最多 ${MAX_COMIC_PAGES} 页、单页 ${MAX_PAGE_BYTES / MIB} MB。`;
}

function GuideView(): ReactNode {
  return (
    <div className="settings-guide">
      <Card title="快速上手">
        <ul>
          <li>把文件拖进虚线框，或点击虚线框选择文件；也可以按 Ctrl / Cmd + O。</li>
          <li>工具栏依次是：适配屏幕、放大、缩小、切换底色、全屏。Esc 先退出全屏，再按一次返回首页。</li>
          <li>顶部文件条可随时切换已打开的文件；切换不会重新上传或复制文件。</li>
          <li>所有解析都在本机完成，文件不会离开你的设备。</li>
        </ul>
      </Card>
      <Card title="格式能力与已知限制">
        <p>下面只列「与原件不完全一致」的情况；未列出的格式按原件正常显示。</p>
        <ul>
          {FORMAT_NOTES.map(([name, note]) => (
            <li key={name}>
              <strong>{name}</strong>
              {note}
            </li>
          ))}
        </ul>
      </Card>
      <Card title="大文件与安全上限">
        <ul>
          <li>{limitsLine()}</li>
          <li>{archiveLine()}</li>
        </ul>
      </Card>
      <Card title="隐私与联网">
        <ul>
          <li>文件只在本机内存中解析，不上传服务器，也不保留浏览历史。</li>
        </ul>
      </Card>
      <Card title="更新与反馈">
        <ul>
          <li>Windows / Android 在「关于 → 检查更新」获取新版本；Web 刷新页面即是最新。</li>
          <li>需要新格式：设置 → 格式许愿，只填格式名称即可，不接收文件。</li>
          <li>问题与建议：{CONTACT_ADDRESS}。</li>
        </ul>
      </Card>
    </div>
  );
}

function FormatWishView(): ReactNode {
  const [format, setFormat] = useState('');
  const [alert, setAlert] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [manualBody, setManualBody] = useState<string | null>(null);

  const submit = async () => {
    const name = format.trim();
    if (!name) {
      setAlert('请填写想要支持的格式名称或扩展名');
      return;
    }
    setAlert(null);
    setNotice(null);
    const body = wishBody(name, currentPlatform(), APP_VERSION);
    const copied = await copyText(body);
    setManualBody(copied ? null : body);
    try {
      await openMailComposer(wishMailUrl(CONTACT_ADDRESS, name, body));
    } catch {
      // The notice below says where to send it.
    }
    setNotice(
      copied
        ? `已复制反馈内容，并尝试打开邮件应用；若没有弹出，请手动发送到 ${CONTACT_ADDRESS}`
        : `请手动复制下面的内容，发送到 ${CONTACT_ADDRESS}`,
    );
  };

  return (
    <Card label="格式许愿">
      <h3>想要新格式？</h3>
      <p>
        告诉我们你希望支持的文件格式即可。我们只接收格式名称，<strong>不接收任何文件</strong>， 避免恶意样本；能否支持会按解析库的可行性评估。
      </p>
      <label className="format-wish-label">
        格式名称或扩展名
        <input
          type="text"
          maxLength={FORMAT_WISH_MAX}
          placeholder="例如：SketchUp（.skp）、Rhino（.3dm）"
          value={format}
          onChange={(e) => setFormat(e.currentTarget.value.slice(0, FORMAT_WISH_MAX))}
        />
      </label>
      <button type="button" className="format-wish-send" disabled={format.trim() === ''} onClick={() => void submit()}>
        复制内容并打开邮箱
      </button>
      {alert && <p role="alert">{alert}</p>}
      {manualBody !== null && (
        <textarea className="format-wish-manual" readOnly rows={6} value={manualBody} onFocus={(e) => e.currentTarget.select()} />
      )}
      {notice && <p className="format-wish-notice">{notice}</p>}
      <p className="settings-fine">
        反馈邮箱：{CONTACT_ADDRESS}（也可以直接把这个邮箱告诉客服渠道）
      </p>
    </Card>
  );
}

function UpdateView(): ReactNode {
  if (currentPlatform() === 'browser') {
    return (
      <Card label="版本信息">
        <p>当前版本 {APP_VERSION}；Web 版刷新页面即获取最新版本</p>
      </Card>
    );
  }
  return (
    <Card label="版本信息">
      <p>
        当前版本 <strong>v{APP_VERSION}</strong>
      </p>
      <UpdatePanel />
    </Card>
  );
}

const TABS = [
  { id: 'privacy', label: '隐私政策' },
  { id: 'terms', label: '用户协议' },
  { id: 'licenses', label: '开源许可' },
] as const;
type TabId = (typeof TABS)[number]['id'];

function AboutView(): ReactNode {
  const [tab, setTab] = useState<TabId>('privacy');
  return (
    <>
      <Card label="应用信息">
        <h3>晴川文阅 Velarix</h3>
        <p>版本 v{APP_VERSION}</p>
        <p>一个入口浏览绝大多数格式的文件：所有文件都在本机解析，不上传服务器，也不保留任何浏览记录。</p>
      </Card>
      <div role="tablist" aria-label="法律信息分栏" className="settings-tabs">
        {TABS.map(({ id, label }) => (
          <button
            key={id}
            type="button"
            role="tab"
            id={`settings-tab-${id}`}
            aria-selected={tab === id}
            aria-controls={`settings-panel-${id}`}
            tabIndex={tab === id ? 0 : -1}
            onClick={() => setTab(id)}
          >
            {label}
          </button>
        ))}
      </div>
      <div role="tabpanel" id={`settings-panel-${tab}`} aria-labelledby={`settings-tab-${tab}`} className="settings-panel">
        {tab === 'privacy' && (
          <>
            <ul>
              <li>
                文件全部在本机解析，<strong>不上传服务器</strong>，关闭即散。
              </li>
            </ul>
            <LegalMarkdown source={PRIVACY_POLICY} />
            {PRIVACY_POLICY_URL && (
              <p>
                对外发布版本（与本文同源）：
                <a href={PRIVACY_POLICY_URL} target="_blank" rel="noopener noreferrer">
                  {PRIVACY_POLICY_URL}
                </a>
              </p>
            )}
          </>
        )}
        {tab === 'terms' && <LegalMarkdown source={TERMS_OF_USE} />}
        {tab === 'licenses' && <LicensesPanel />}
      </div>
    </>
  );
}
