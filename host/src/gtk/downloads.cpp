/*
 * Routes the downloads of a web context through a save dialog before WebKit writes them. The
 * started signal attaches a destination handler to each download; that handler takes a ready
 * answer or shows the dialog, and both ways end in save_to, which sets the destination or cancels.
 */
#include "gtk/downloads.h"

#include <optional>
#include <string>

#include "core/file_name.h"
#include "gtk/test_hooks.h"

namespace velarix::gtk {

namespace {

void save_to(WebKitDownload* download, const std::optional<std::string>& path) {
  // No path covers both a dismissed dialog and an accepted one that yielded no file name.
  if (!path || path->empty()) {
    webkit_download_cancel(download);
    return;
  }
  // The dialog asked before replacing a file.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, path->c_str());
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer parent) {
  const std::string name = plain_file_name(suggested != nullptr ? suggested : "");
  // Two layers: an empty outer optional means no answer was supplied and the dialog is shown,
  // while an empty inner one is itself an answer and cancels the download.
  if (std::optional<std::optional<std::string>> answer = answer_save_dialog(name)) {
    save_to(download, *answer);
    return TRUE;
  }
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      "保存文件", GTK_WINDOW(parent), GTK_FILE_CHOOSER_ACTION_SAVE, "保存", "取消");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_current_name(chooser, name.c_str());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  // The download waits, held by the dialog, until it has its answer.
  g_signal_connect(dialog, "response",
                   G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                     auto* download = static_cast<WebKitDownload*>(data);
                     std::optional<std::string> path;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       if (char* f = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
                         path = f;
                         g_free(f);
                       }
                     }
                     save_to(download, path);
                     // Gives back the reference taken when this handler was connected; the next
                     // line drops the one that came with creating the dialog, which the toolkit
                     // does not own.
                     g_object_unref(download);
                     g_object_unref(d);
                   }),
                   g_object_ref(download));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  return TRUE;
}

}  // namespace

void ask_before_downloads(WebKitWebContext* context, GtkWindow* parent) {
  g_signal_connect(context, "download-started",
                   G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer window) {
                     g_signal_connect(download, "decide-destination",
                                      G_CALLBACK(on_decide_destination), window);
                   }),
                   parent);
}

}  // namespace velarix::gtk
