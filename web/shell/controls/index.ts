import './controls.css';

export { ZoomToolbar, type ZoomToolbarProps } from './ZoomToolbar';
export { DocZoomStage, useStageScroller, type DocZoomStageProps } from './DocZoomStage';
export { PanZoomController, usePanZoomController, type PanZoomControl, type PanZoomOptions } from './PanZoomController';
export { HScrollBar, type HScrollBarProps } from './HScrollBar';
export { ViewerNotice, type ViewerNoticeProps, type ViewerNoticeTone } from './ViewerNotice';
export { ViewerEmpty, ViewerFailure, ViewerLoading } from './ViewerStatus';
export { currentBackdrop } from './backdrop';
export * from './zoomMath';
