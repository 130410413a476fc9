// The dialog plugin: message dialogs (answering true when the user chose OK or Yes), and open and save
// dialogs (answering the chosen path, or the paths when several may be chosen, or null when cancelled).
// Dialogs are modal to the main window and answer when closed; the main loop keeps running meanwhile.
// Its page script routes the page's alert() to a message dialog (not waited for) and replaces confirm()
// with a question that resolves to true or false.
#include "framework/call.hpp"
#include "framework/gtk/plugin.hpp"
#include "framework/gtk/plugin_args.hpp"
#include "framework/gtk/shell.hpp"
#include "json/writer.hpp"

namespace tamri::framework::gtk {
namespace {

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

struct DialogAnswer {
  Responder responder;
};

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<DialogAnswer> answer(static_cast<DialogAnswer*>(data));
  answer->responder.resolve(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES ? "true" : "false");
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

struct FileAnswer {
  Responder responder;
  bool multiple = false;
};

void on_file_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<FileAnswer> answer(static_cast<FileAnswer*>(data));
  if (response != GTK_RESPONSE_ACCEPT) {
    answer->responder.resolve("null");
  } else if (answer->multiple) {
    Value paths = Value::array();
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* f = files; f != nullptr; f = f->next) paths.push_back(static_cast<const char*>(f->data));
    g_slist_free_full(files, g_free);
    answer->responder.resolve(json::to_text(paths));
  } else {
    GCharPtr path(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
    answer->responder.resolve(path ? json::quoted(path.get()) : "null");
  }
  g_object_unref(dialog);
}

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
        gtk_file_filter_add_pattern(filter, ext == "*" ? "*" : ("*." + ext).c_str());
      }
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

class DialogPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "dialog"; }
  std::vector<std::string> page_scripts() const override { return {std::string(PAGE_SCRIPT)}; }

  bool invoke(std::string_view command, Invocation& invocation, Shell& shell) override {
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
    const auto title = peek_string(invocation, "title");
    const auto kind = peek_string(invocation, "kind").value_or("info");
    const auto buttons = peek_string(invocation, "buttons").value_or("Ok");
    Call call(std::move(invocation), shell.app);
    auto args = call.take<Str<"message">>();
    if (!args) return;
    const std::string* text = &std::get<0>(*args);
    const GtkMessageType type = kind == "warning" ? GTK_MESSAGE_WARNING
                                : kind == "error" ? GTK_MESSAGE_ERROR
                                                  : GTK_MESSAGE_INFO;
    const GtkButtonsType button_set = buttons == "OkCancel" ? GTK_BUTTONS_OK_CANCEL
                                      : buttons == "YesNo"  ? GTK_BUTTONS_YES_NO
                                                            : GTK_BUTTONS_OK;
    GtkWidget* dialog = gtk_message_dialog_new(shell.window, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
                                               button_set, "%s", text->c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), title ? title->c_str() : shell.context.config.product_name.c_str());
    auto* answer = new DialogAnswer{call.responder()};
    g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), answer);
    gtk_widget_show(dialog);
  }

  static void file_dialog(bool save, Invocation& invocation, Shell& shell) {
    const auto title = peek_string(invocation, "title");
    const auto default_path = peek_string(invocation, "defaultPath");
    const bool directory = !save && peek_bool(invocation, "directory");
    const bool multiple = !save && peek_bool(invocation, "multiple");
    const auto filters = peek_arg(invocation, "filters");
    const GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                        : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                    : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(title ? title->c_str() : nullptr, shell.window, action, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, multiple ? TRUE : FALSE);
    if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (default_path && !default_path->empty()) {
      if (g_file_test(default_path->c_str(), G_FILE_TEST_IS_DIR)) {
        gtk_file_chooser_set_current_folder(chooser, default_path->c_str());
      } else if (save) {
        GCharPtr folder(g_path_get_dirname(default_path->c_str()));
        GCharPtr base(g_path_get_basename(default_path->c_str()));
        if (g_path_is_absolute(default_path->c_str())) gtk_file_chooser_set_current_folder(chooser, folder.get());
        gtk_file_chooser_set_current_name(chooser, base.get());
      } else {
        gtk_file_chooser_set_filename(chooser, default_path->c_str());
      }
    }
    add_filters(chooser, filters);
    auto* answer = new FileAnswer{invocation.responder, multiple};
    g_signal_connect(dialog, "response", G_CALLBACK(on_file_response), answer);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  }
};

}  // namespace

std::unique_ptr<Plugin> dialog_plugin() { return std::make_unique<DialogPlugin>(); }

}  // namespace tamri::framework::gtk
