// Stand-ins for fonts the reader's machine may lack, shared by the converters that name
// fonts in their output.
#pragma once

#include <string_view>

namespace velarix {

struct FontFamily {
  std::string_view names[6];
  std::string_view fallback;  // local stand-ins and the generic family
};

// East Asian fonts are often missing on the reader's machine; each gets stand-ins that
// are likely present (the Noto CJK families on Linux), then its generic family.
inline constexpr FontFamily kFontFamilies[] = {
    {{"SimSun", "宋体", "NSimSun", "新宋体", "宋体-方正超大字符集", "SimSun-ExtB"},
     "'Songti SC','Noto Serif CJK SC',serif"},
    {{"SimHei", "黑体"}, "'Heiti SC','Noto Sans CJK SC',sans-serif"},
    {{"Microsoft YaHei", "微软雅黑", "DengXian", "等线"},
     "'PingFang SC','Noto Sans CJK SC',sans-serif"},
    {{"KaiTi", "楷体", "楷体_GB2312", "KaiTi_GB2312", "STKaiti", "华文楷体"},
     "'Kaiti SC','Noto Serif CJK SC',serif"},
    {{"FangSong", "仿宋", "仿宋_GB2312", "FangSong_GB2312", "STFangsong", "华文仿宋"},
     "'STFangsong','Noto Serif CJK SC',serif"},
    {{"PMingLiU", "MingLiU", "新細明體", "細明體"}, "'Noto Serif CJK TC',serif"},
    {{"MS Mincho", "MS PMincho", "ＭＳ 明朝", "ＭＳ Ｐ明朝"}, "'Noto Serif CJK JP',serif"},
    {{"MS Gothic", "MS PGothic", "ＭＳ ゴシック", "ＭＳ Ｐゴシック", "Meiryo", "メイリオ"},
     "'Noto Sans CJK JP',sans-serif"},
    {{"Batang", "바탕", "BatangChe", "Gungsuh"}, "'Noto Serif CJK KR',serif"},
    {{"Gulim", "굴림", "Dotum", "돋움", "Malgun Gothic", "맑은 고딕"},
     "'Noto Sans CJK KR',sans-serif"},
};

// The stand-ins and generic family for `name`; `otherwise` when nothing is known of it.
inline std::string_view FontFallback(std::string_view name, std::string_view otherwise) {
  for (const FontFamily& f : kFontFamilies) {
    for (std::string_view n : f.names) {
      if (!n.empty() && n == name) return f.fallback;
    }
  }
  for (std::string_view sans : {"Arial", "Helvetica", "Verdana", "Tahoma", "Calibri", "Segoe"}) {
    if (name.find(sans) != std::string_view::npos) return "sans-serif";
  }
  for (std::string_view mono : {"Courier", "Consolas", "Mono"}) {
    if (name.find(mono) != std::string_view::npos) return "monospace";
  }
  return otherwise;
}

}  // namespace velarix
