#include "app/startup/webview_process.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

#include <gtk/gtk.h>

#include "app/webview/web_page.hpp"
#include "base/io.hpp"
#include "base/utf8.hpp"

namespace app::startup {

using base::json::Value;

namespace {

// Standard input line by line. The first line is read on the main thread, the rest by the
// reader thread, which takes over whatever the first read brought beyond it.
class LineReader {
public:
    // A line without its newline; none at the end of input. Invalid UTF-8 is an error.
    base::Result<std::optional<std::string>> next()
    {
        for (;;) {
            if (auto end = m_buffer.find('\n'); end != std::string::npos) {
                std::string line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                return checked(std::move(line));
            }
            if (m_ended) {
                if (m_buffer.empty())
                    return std::optional<std::string>();
                return checked(std::exchange(m_buffer, {}));
            }
            char chunk[8192];
            auto n = base::read_some(STDIN_FILENO, chunk, sizeof chunk);
            if (!n)
                return base::fail(base::Error(n.error()));
            if (*n == 0)
                m_ended = true;
            m_buffer.append(chunk, *n);
        }
    }

private:
    static base::Result<std::optional<std::string>> checked(std::string line)
    {
        if (!base::utf8::is_valid(line))
            return base::fail("stream did not contain valid UTF-8");
        return std::optional<std::string>(std::move(line));
    }

    std::string m_buffer;
    bool m_ended { false };
};

// Output lines are written whole, one write each, so that they never interleave.
void write_event(const Value& event)
{
    static std::mutex lock;
    auto text = base::json::write(event, base::json::Style::Compact);
    if (!text)
        return;
    text->push_back('\n');
    std::lock_guard guard(lock);
    (void)base::write_all(STDOUT_FILENO, *text);
}

struct Process {
    webview::WebviewConfig config;
    std::unique_ptr<webview::WebviewPanel> panel;
    GtkWidget* window { nullptr };
    bool hidden { false };
    // False once the event loop has ended: the reader then hands nothing more over.
    std::shared_ptr<std::atomic<bool>> running { std::make_shared<std::atomic<bool>>(true) };

    void quit()
    {
        running->store(false);
        gtk_main_quit();
    }

    void handle(const Value& command)
    {
        auto kind = command.find("kind");
        if (kind == command.end() || !kind->is_string())
            return;
        const auto& name = kind->get_ref<const std::string&>();
        auto member = [&](const char* key) {
            auto it = command.find(key);
            return it == command.end() ? Value() : *it;
        };
        if (name == "close") {
            quit();
        } else if (name == "title") {
            Value title = member("value");
            gtk_window_set_title(GTK_WINDOW(window), title.is_string() ? title.get<std::string>().c_str() : "Ostrel");
        } else if (name == "reveal") {
            if (hidden)
                return;
            gtk_widget_show_all(window);
            gtk_window_deiconify(GTK_WINDOW(window));
            if (member("preserveFocus") != Value(true))
                gtk_window_present(GTK_WINDOW(window));
        } else {
            webview::post_webview_message(*panel, name, member("value"));
        }
    }
};

struct Handed {
    Process* process;
    Value command;
};

void read_commands(LineReader reader, Process* process, std::shared_ptr<std::atomic<bool>> running)
{
    auto hand = [&](Value command) {
        if (!running->load())
            return false;
        g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT,
            [](gpointer data) {
                auto* handed = static_cast<Handed*>(data);
                if (handed->process->running->load())
                    handed->process->handle(handed->command);
                return G_SOURCE_REMOVE;
            },
            new Handed { process, std::move(command) }, [](gpointer data) { delete static_cast<Handed*>(data); });
        return true;
    };
    for (;;) {
        auto line = reader.next();
        if (!line)
            return; // a read error: the parent still ends us by "close" or its own exit
        if (!*line)
            break;
        auto value = base::json::parse(**line);
        if (value && !hand(std::move(*value)))
            return;
    }
    hand(Value { { "kind", "close" } });
}

} // namespace

base::Result<void> run_webview_process()
{
    LineReader reader;
    auto first = TRY(reader.next());
    if (!first)
        return base::fail("Missing panel");
    auto node = TRY(base::json::parse_document(*first));
    auto process = std::make_unique<Process>();
    process->config = TRY(webview::parse_webview_config(node));

    // Only X11 and Wayland displays: a missing display is a start failure the parent sees.
    if (!gtk_init_check(nullptr, nullptr))
        return base::fail("Could not open the display");

    Process* p = process.get();
    process->panel = TRY(webview::build_webview_panel(process->config, webview::PageForm::Process, write_event));

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    process->window = window;
    gtk_window_set_title(GTK_WINDOW(window), process->config.title ? process->config.title->c_str() : "Ostrel");
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    gtk_container_add(GTK_CONTAINER(window), process->panel->widget());
    g_signal_connect(window, "notify::is-active", G_CALLBACK(+[](GObject* object, GParamSpec*, gpointer) {
        write_event(Value { { "event", "focus" }, { "active", bool(gtk_window_is_active(GTK_WINDOW(object))) } });
    }), nullptr);
    g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
        auto* process = static_cast<Process*>(data);
        if (process->config.custom) {
            // The extension decides: its custom editor may ask to save first.
            write_event(Value { { "event", "requestClose" } });
        } else {
            process->quit();
        }
        return TRUE;
    }), p);
    process->hidden = std::getenv("OSTREL_TEST_HIDE_WEBVIEWS") != nullptr;
    if (!process->hidden)
        gtk_widget_show_all(window);

    std::thread(read_commands, std::move(reader), p, process->running).detach();
    gtk_main();
    // The reader may still sit in a read of standard input: end the process here, without
    // running destructors under its feet.
    std::fflush(nullptr);
    _exit(0);
}

} // namespace app::startup
