// Runs the automatic highlighter off the interface thread: some grammars take
// quadratic time on long unbroken tokens, and a frozen page cannot be rescued.
import { highlightAuto } from './highlight';

self.onmessage = (event: MessageEvent<string>) => {
  self.postMessage(highlightAuto(event.data));
};
