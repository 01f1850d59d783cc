// OFD's abbreviated path data, turned into SVG path data. Commands: S and M
// start a subpath, L a line, Q a quadratic and B a cubic Bézier, A an elliptic
// arc (the SVG arc's parameters), C closes. Every command costs one unit of
// the page's budget; when it runs out the path ends where it is.

export interface CommandBudget {
  /** Commands still allowed on this page. */
  left: number;
  /** Set once something was left out because the budget ran out. */
  exhausted: boolean;
}

const ARITY: Record<string, number> = { S: 2, M: 2, L: 2, Q: 4, B: 6, A: 7, C: 0 };
const SVG: Record<string, string> = { S: 'M', M: 'M', L: 'L', Q: 'Q', B: 'C', A: 'A', C: 'Z' };

const fmt = (n: number): string => {
  const r = Math.round(n * 1e4) / 1e4;
  return Object.is(r, -0) ? '0' : String(r);
};

/** SVG path data for `data`; '' when nothing drawable is in it. Tokens are read one by one, never split into an array. */
export function svgPathData(data: string, budget: CommandBudget): string {
  const out: string[] = [];
  const token = /[^\s,]+/g;
  const next = (): string | null => token.exec(data)?.[0] ?? null;
  let started = false;
  for (let op = next(); op !== null; op = next()) {
    const arity = ARITY[op];
    if (arity === undefined) continue; // a stray number or unknown command: skip it
    if (budget.left <= 0) {
      budget.exhausted = true;
      break;
    }
    budget.left--;
    const args: number[] = [];
    for (let k = 0; k < arity; k++) {
      const t = next();
      if (t === null) break;
      args.push(Number(t));
    }
    if (args.length < arity) break;
    if (args.some((n) => !Number.isFinite(n))) continue;
    // A drawing command before any start point starts from the origin.
    if (!started && op !== 'M' && op !== 'S') {
      if (op === 'C') continue;
      out.push('M0 0');
    }
    started = true;
    if (op === 'A') {
      const [rx, ry, angle, large, sweep, x, y] = args;
      out.push(`A${fmt(Math.abs(rx))} ${fmt(Math.abs(ry))} ${fmt(angle)} ${large ? 1 : 0} ${sweep ? 1 : 0} ${fmt(x)} ${fmt(y)}`);
    } else {
      out.push(SVG[op] + args.map(fmt).join(' '));
    }
  }
  return started ? out.join('') : '';
}

export { fmt };
