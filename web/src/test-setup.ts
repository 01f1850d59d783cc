import { configure } from '@testing-library/react';

// jsdom's Blob lacks arrayBuffer(); the page relies on it everywhere.
if (typeof Blob !== 'undefined' && !Blob.prototype.arrayBuffer) {
  Blob.prototype.arrayBuffer = function arrayBuffer(this: Blob): Promise<ArrayBuffer> {
    return new Promise((resolve, reject) => {
      const reader = new FileReader();
      reader.onload = () => resolve(reader.result as ArrayBuffer);
      reader.onerror = () => reject(reader.error);
      reader.readAsArrayBuffer(this);
    });
  };
}
// Waits are for the page, not for the machine: a loaded build machine must not turn
// a slow first module transform into a failure.
configure({ asyncUtilTimeout: 5000 });

