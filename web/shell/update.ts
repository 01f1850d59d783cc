import { currentPlatform, hostBridge } from '../src/host';
import { APP_VERSION } from './product';

export interface AvailableUpdate {
  version: string;
  notes: string;
  install?: (progress?: (percent: number) => void) => Promise<void>;
}

/** Why a desktop build does not update itself: no update channel built in, or the system's packages. */
export type NoSelfUpdate = 'no-channel' | 'package-manager';

export type UpdateCheckResult =
  | { status: 'update-available'; update: AvailableUpdate }
  | { status: 'up-to-date'; version: string }
  | { status: 'error'; message: string }
  | { status: 'unsupported' }
  | { status: 'not-self-updating'; reason: NoSelfUpdate };

export const TEXT_MANIFEST_UNAVAILABLE = '更新清单暂不可用（清单地址未配置或格式有误），请稍后再试';
export const TEXT_NO_UPDATE_CHANNEL = '此版本未配置更新渠道，不会自行检查或安装更新。';
export const TEXT_PACKAGE_UPDATES = '此版本由系统软件包安装，由发行版负责更新；请通过系统的软件包管理器（例如 apt）更新。';

// The host's answers for a build that does not update itself.
const NOT_SELF_UPDATING: Record<string, NoSelfUpdate> = {
  update_not_configured: 'no-channel',
  update_by_package_manager: 'package-manager',
};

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
    const reason = error instanceof Error ? NOT_SELF_UPDATING[error.message] : undefined;
    if (reason) return { status: 'not-self-updating', reason };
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
