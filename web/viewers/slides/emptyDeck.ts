/** A presentation without one slide to show, the legacy and the XML format alike. */
export const SLIDES_EMPTY = '此演示文稿没有可显示的幻灯片';
