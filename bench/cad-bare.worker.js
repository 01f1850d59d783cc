// dxf-viewer's own loading worker, set up the way its documentation shows.
import { DxfViewer } from 'dxf-viewer';

DxfViewer.SetupWorker();
