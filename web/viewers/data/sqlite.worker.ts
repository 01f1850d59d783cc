// The data viewer's SQLite engine, away from the interface thread so that a query the file
// makes slow or large can be ended with its worker.
import initSqlJs from 'sql.js';
import { sqliteService, type SqliteRequest } from './sqliteService';

const serve = sqliteService((module) =>
  initSqlJs({
    // The page compiled the module once from its own assets; each worker only instantiates it.
    instantiateWasm: (imports, receive) => {
      if (!module) throw new Error('no engine module');
      void WebAssembly.instantiate(module, imports).then((instance) => receive(instance));
      return {};
    },
  }),
);

const scope = globalThis as unknown as {
  onmessage: ((event: MessageEvent<SqliteRequest>) => void) | null;
  postMessage(message: unknown): void;
};
let queue = Promise.resolve();
scope.onmessage = (event) => {
  queue = queue.then(async () => scope.postMessage(await serve(event.data)));
};
