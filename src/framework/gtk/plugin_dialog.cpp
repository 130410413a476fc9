// The dialog plugin: message dialogs (answering true when the user chose OK or Yes), and open and save
// dialogs (answering the chosen path, or the paths when several may be chosen, or null when cancelled).
// A save dialog given the file's bytes ("dataBase64", padded standard base64) writes them to the place
// the user chose before it answers: the page never names a path that is written.
// Dialogs are modal to the main window and answer when closed; the main loop keeps running meanwhile.
// Its page script routes the page's alert() to a message dialog (not waited for) and replaces confirm()
// with a question that resolves to true or false.
#include "framework/call.hpp"
#include "framework/gtk/plugin.hpp"
#include "framework/plugin_args.hpp"
#include "framework/gtk/shell.hpp"
#include "json/writer.hpp"

namespace tamri::framework::gtk {
namespace {

// Both replacements go through the plugin's message command. An undefined message becomes empty
// text, so a bare alert() does not show the word "undefined". Since confirm() returns a promise, a
// caller has to wait for it: the promise itself is always truthy. A call that fails counts as
// false, as if the user had declined.
constexpr std::string_view PAGE_SCRIPT = R"JS((function () {
  var internals = window.__TAMRI_INTERNALS__;
  if (!internals) return;
  function text(message) {
    return message === undefined ? "" : String(message);
  }
  window.alert = function (message) {
    internals.invoke("plugin:dialog|message", { message: text(message) }).catch(function () {});
  };
  window.confirm = function (message) {
    return internals
      .invoke("plugin:dialog|message", { message: text(message), kind: "info", buttons: "OkCancel" })
      .then(
        function (answer) {
          return answer === true;
        },
        function () {
          return false;
        }
      );
  };
})();
)JS";

// Carries the responder from message() to the response handler. It lives on the heap because
// message() returns while the dialog is still open.
struct DialogAnswer {
  Responder responder;
};

// Takes back the ownership that message() gave up, so the answer is freed on return. Any response
// but OK or Yes answers false, which includes closing the dialog without pressing a button.
void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<DialogAnswer> answer(static_cast<DialogAnswer*>(data));
  answer->responder.resolve(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES ? "true" : "false");
  // GTK does not close a dialog when it responds, so it is destroyed here.
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

struct FileAnswer {
  Responder responder;
  bool multiple = false;
  // Unset means the page gets only the path and nothing is written; set but empty saves an empty
  // file.
  std::optional<std::string> contents;  // bytes to save at the chosen path
};

// Padded standard base64 only (what the page's encoder writes); GLib's decoder skips anything else.
bool canonical_base64(std::string_view text) {
  // Padded base64 comes in groups of four characters. "TWE=" passes with one padding character and
  // three checked letters; empty text passes too.
  if (text.size() % 4 != 0) return false;
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  // At most two padding characters are left out of this check, so in "A===" the first "=" is still
  // examined and the text is refused.
  for (std::size_t i = 0; i + padding < text.size(); ++i) {
    const char c = text[i];
    if (!g_ascii_isalnum(c) && c != '+' && c != '/') return false;
  }
  return true;
}

// Writes the whole file beside its place and moves it there, so a failure leaves what was there intact.
Result<void> save_contents(const std::string& path, const std::string& base64) {
  gsize length = 0;
  GBytes* bytes = nullptr;
  // Empty text skips the decoder and becomes a zero-length block, so both cases share the same
  // write below.
  if (!base64.empty()) {
    guchar* decoded = g_base64_decode(base64.c_str(), &length);
    // The block takes over the decoded buffer; the unref after the write frees it.
    bytes = g_bytes_new_take(decoded, length);
  } else {
    bytes = g_bytes_new(nullptr, 0);
  }
  GErrorPtr error;
  // The length is passed explicitly because the bytes may contain zeros. Mode 0666 is narrowed by
  // the process's umask.
  const gboolean written = g_file_set_contents_full(
      path.c_str(), static_cast<const gchar*>(g_bytes_get_data(bytes, nullptr)),
      static_cast<gssize>(g_bytes_get_size(bytes)), G_FILE_SET_CONTENTS_CONSISTENT, 0666, error.out());
  g_bytes_unref(bytes);
  if (!written) return fail(std::string("failed to save ") + path + ": " + error.message());
  return ok();
}

// Sends exactly one answer per dialog, then drops the reference file_dialog() got on creating it.
// The unref comes last because each accepted branch still reads the chosen names from the dialog.
void on_file_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<FileAnswer> answer(static_cast<FileAnswer*>(data));
  // Cancelling is a normal outcome, so the page's call resolves with null instead of being
  // rejected.
  if (response != GTK_RESPONSE_ACCEPT) {
    answer->responder.resolve("null");
  } else if (answer->contents) {
    GCharPtr path(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
    if (!path) {
      answer->responder.reject("failed to save: the chosen place is not a local file");
    } else if (auto saved = save_contents(path.get(), *answer->contents); !saved) {
      answer->responder.reject(saved.error().message);
    } else {
      answer->responder.resolve(json::quoted(path.get()));
    }
  } else if (answer->multiple) {
    // With several allowed, the answer is an array even when one file was picked.
    Value paths = Value::array();
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* f = files; f != nullptr; f = f->next) paths.push_back(static_cast<const char*>(f->data));
    // The caller owns both the list and the strings in it.
    g_slist_free_full(files, g_free);
    answer->responder.resolve(json::to_text(paths));
  } else {
    GCharPtr path(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
    answer->responder.resolve(path ? json::quoted(path.get()) : "null");
  }
  g_object_unref(dialog);
}

// Adds one chooser filter per entry: {"name": "Images", "extensions": ["png", "jpg"]} gives the
// patterns "*.png" and "*.jpg". Entries or members of the wrong type are skipped, not reported.
void add_filters(GtkFileChooser* chooser, const std::optional<Value>& filters) {
  if (!filters || !filters->is_array()) return;
  for (const auto& f : *filters) {
    if (!f.is_object()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    if (auto name = f.find("name"); name != f.end() && name->is_string()) {
      gtk_file_filter_set_name(filter, name->get_ref<const std::string&>().c_str());
    }
    if (auto exts = f.find("extensions"); exts != f.end() && exts->is_array()) {
      for (const auto& e : *exts) {
        if (!e.is_string()) continue;
        const std::string& ext = e.get_ref<const std::string&>();
        // An extension of "*" stands for every file; as "*.*" it would miss names without a dot.
        gtk_file_filter_add_pattern(filter, ext == "*" ? "*" : ("*." + ext).c_str());
      }
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// Keeps no state of its own: each open dialog carries its answer object, and the response handlers
// finish the call later from the main loop.
class DialogPlugin final : public ShellPlugin {
 public:
  std::string_view name() const override { return "dialog"; }
  std::vector<std::string> page_scripts() const override { return {std::string(PAGE_SCRIPT)}; }

  bool invoke_shell(std::string_view command, Invocation& invocation, Shell& shell) override {
    if (command == "message") {
      message(invocation, shell);
      return true;
    }
    if (command == "open" || command == "save") {
      file_dialog(command == "save", invocation, shell);
      return true;
    }
    return false;
  }

 private:
  static void message(Invocation& invocation, Shell& shell) {
    // The optional arguments are read first, because the invocation is moved into the Call below.
    const auto title = peek_string(invocation, "title");
    const auto kind = peek_string(invocation, "kind").value_or("info");
    const auto buttons = peek_string(invocation, "buttons").value_or("Ok");
    Call call(std::move(invocation), shell.app);
    auto args = call.take<Str<"message">>();
    if (!args) return;
    const std::string* text = &std::get<0>(*args);
    // An unknown kind falls back to an information dialog, just as unknown buttons fall back to a
    // single OK.
    const GtkMessageType type = kind == "warning" ? GTK_MESSAGE_WARNING
                                : kind == "error" ? GTK_MESSAGE_ERROR
                                                  : GTK_MESSAGE_INFO;
    const GtkButtonsType button_set = buttons == "OkCancel" ? GTK_BUTTONS_OK_CANCEL
                                      : buttons == "YesNo"  ? GTK_BUTTONS_YES_NO
                                                            : GTK_BUTTONS_OK;
    // The text is passed as an argument to "%s", so a percent sign in the page's message is shown
    // and not read as a format.
    GtkWidget* dialog = gtk_message_dialog_new(
        shell.window, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type, button_set,
        "%s", text->c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title ? title->c_str() : shell.context.config.product_name.c_str());
    auto* answer = new DialogAnswer{call.responder()};
    g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), answer);
    gtk_widget_show(dialog);
  }

  static void file_dialog(bool save, Invocation& invocation, Shell& shell) {
    Value args = peek_object(invocation);
    const auto title = string_member(args, "title");
    const auto default_path = string_member(args, "defaultPath");
    // A save ignores these two flags, so a FileAnswer never has both contents and multiple set.
    const bool directory = !save && bool_member(args, "directory");
    const bool multiple = !save && bool_member(args, "multiple");
    std::optional<Value> filters;
    if (auto f = args.find("filters"); f != args.end()) filters = std::move(*f);
    std::optional<std::string> contents;
    // The bytes are moved out, not copied, as they can be large. An open dialog ignores them.
    if (auto data = args.find("dataBase64"); save && data != args.end() && data->is_string()) {
      contents = std::move(data->get_ref<std::string&>());
    }
    args = Value();
    // Checked before the dialog is shown, so the user is not asked for a place that could not be
    // written.
    if (contents && !canonical_base64(*contents)) {
      invocation.responder.reject("dataBase64 is not padded standard base64");
      return;
    }
    const GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                        : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                    : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title ? title->c_str() : nullptr, shell.window, action,
                                                               nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, multiple ? TRUE : FALSE);
    // The dialog asks before an existing file is chosen, since saving replaces it.
    if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    // For a save, "/home/u/report.pdf" starts in "/home/u" with "report.pdf" as the name, while an
    // existing folder only sets where the dialog starts.
    if (default_path && !default_path->empty()) {
      if (g_file_test(default_path->c_str(), G_FILE_TEST_IS_DIR)) {
        gtk_file_chooser_set_current_folder(chooser, default_path->c_str());
      } else if (save) {
        GCharPtr folder(g_path_get_dirname(default_path->c_str()));
        GCharPtr base(g_path_get_basename(default_path->c_str()));
        // A bare file name is offered in the user's downloads folder.
        const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
        if (g_path_is_absolute(default_path->c_str())) {
          gtk_file_chooser_set_current_folder(chooser, folder.get());
        } else if (downloads != nullptr && g_file_test(downloads, G_FILE_TEST_IS_DIR)) {
          gtk_file_chooser_set_current_folder(chooser, downloads);
        }
        // Sets the suggested name as text, so the file need not exist yet.
        gtk_file_chooser_set_current_name(chooser, base.get());
      } else {
        gtk_file_chooser_set_filename(chooser, default_path->c_str());
      }
    }
    add_filters(chooser, filters);
    // From here on_file_response owns the answer; showing the dialog returns at once.
    auto* answer = new FileAnswer{invocation.responder, multiple, std::move(contents)};
    g_signal_connect(dialog, "response", G_CALLBACK(on_file_response), answer);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  }
};

}  // namespace

std::unique_ptr<Plugin> dialog_plugin() { return std::make_unique<DialogPlugin>(); }

}  // namespace tamri::framework::gtk
