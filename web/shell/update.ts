import { currentPlatform, hostBridge } from '../src/host';
import { APP_VERSION } from './product';

export interface AvailableUpdate {
  version: string;
  notes: string;
  install?: (progress?: (percent: number) => void) => Promise<void>;
}

export type UpdateCheckResult =
  | { status: 'update-available'; update: AvailableUpdate }
  | { status: 'up-to-date'; version: string }
  | { status: 'error'; message: string }
  | { status: 'unsupported' };

export const TEXT_MANIFEST_UNAVAILABLE = '更新清单暂不可用（清单地址未配置或格式有误），请稍后再试';

interface HostUpdate {
  version: string;
  notes?: string;
}

function failureMessage(error: unknown): string {
  const text = error instanceof Error ? error.message : String(error);
  return /relative URL|invalid URL|url/i.test(text) ? TEXT_MANIFEST_UNAVAILABLE : text;
}

async function checkOnDesktop(): Promise<UpdateCheckResult> {
  const bridge = hostBridge()!;
  try {
    const answer = (await bridge.invoke('update_check', {})) as HostUpdate | null;
    if (!answer || typeof answer.version !== 'string') return { status: 'up-to-date', version: APP_VERSION };
    return {
      status: 'update-available',
      update: {
        version: answer.version,
        notes: typeof answer.notes === 'string' ? answer.notes : '',
        install: async () => {
          await bridge.invoke('update_install', {});
          await bridge.invoke('restart', {});
        },
      },
    };
  } catch (error) {
    return { status: 'error', message: failureMessage(error) };
  }
}

let shared: Promise<UpdateCheckResult> | null = null;

/** One check shared by every caller until a forced one replaces it. */
export function checkForUpdate({ force = false }: { force?: boolean } = {}): Promise<UpdateCheckResult> {
  if (currentPlatform() === 'browser') return Promise.resolve({ status: 'unsupported' });
  if (force) shared = null;
  shared ??= checkOnDesktop();
  return shared;
}

/** For tests: forget the shared result. */
export function resetUpdateCheck(): void {
  shared = null;
}
