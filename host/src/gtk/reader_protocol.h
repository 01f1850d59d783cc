// What the window program and its web-process extension agree on for whole-file reads.
//
// The scheme hands a response body to the page in 8 KiB pieces with a process hop
// each, which makes a large file crawl. Instead the page passes the one-time read URL
// the host issued to a function the extension defines; the extension asks the view
// with a user message, the host takes the read (once, as the scheme would) and replies
// with the opened file's descriptor, and the extension reads it straight into an
// ArrayBuffer.
#pragma once

namespace velarix::gtk {

// Page -> extension: kReadFunction(url, done(ArrayBuffer), fail(message)) on the top
// frame of a document of our own origin only.
inline constexpr char kReadFunction[] = "__VELARIX_READ__";

// Extension -> view: parameters "(s)", the read URL. Reply: "(st)", an error text
// (empty on success) and the byte count to read, with one descriptor on success.
inline constexpr char kReadMessage[] = "velarix-read";
inline constexpr char kReadRequestType[] = "(s)";
inline constexpr char kReadReplyType[] = "(st)";

}  // namespace velarix::gtk
