/*
 * Plays one video through libmpv, which is loaded at run time and draws in software into a memory
 * buffer. load_libmpv builds an Engine, whose start sets up the player and whose loop then applies
 * commands, drains mpv's events, renders and publishes. The view meets the worker in two places:
 * the command channel going in, and the mutex-guarded shared state coming out, with wake called
 * after changes. Any error that ends start or loop travels up as a Result and is left in that
 * state as text.
 */
#include "app/viewers/media_mpv.hpp"

#include "app/viewers/video_stream.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <mpv/client.h>
#include <mpv/render.h>
#include <mpv/stream_cb.h>

#include "base/crypto_library.hpp"

namespace app::viewers {

// The table of libmpv functions, filled by open_libmpv. decltype only takes each function's type
// from the header, so nothing here needs linking against libmpv.
class LibMpv {
public:
    void* handle { nullptr };
    decltype(&::mpv_create) create {};
    decltype(&::mpv_set_option_string) set_option_string {};
    decltype(&::mpv_initialize) initialize {};
    decltype(&::mpv_terminate_destroy) terminate_destroy {};
    decltype(&::mpv_error_string) error_string {};
    decltype(&::mpv_command) command {};
    decltype(&::mpv_get_property) get_property {};
    decltype(&::mpv_wait_event) wait_event {};
    decltype(&::mpv_stream_cb_add_ro) stream_cb_add_ro {};
    decltype(&::mpv_render_context_create) render_context_create {};
    decltype(&::mpv_render_context_free) render_context_free {};
    decltype(&::mpv_render_context_set_update_callback) render_context_set_update_callback {};
    decltype(&::mpv_render_context_update) render_context_update {};
    decltype(&::mpv_render_context_render) render_context_render {};

    ~LibMpv()
    {
        if (handle)
            ::dlclose(handle);
    }

    // A load that failed early leaves error_string null, so the code itself becomes the text: -5
    // gives "libmpv error -5". A non-empty outer is wrapped around the cause as context.
    base::Error error(int code, std::string outer = {}) const
    {
        base::Error cause(error_string ? error_string(code) : "libmpv error " + std::to_string(code));
        return outer.empty() ? cause : std::move(cause).context(std::move(outer));
    }
};

namespace {

std::string loader_message()
{
    // dlerror gives null when nothing has failed since it was last called, and a std::string must
    // not be built from null. Returning a string also copies the text before a later loader call
    // can replace it.
    const char* text = ::dlerror();
    return text ? text : "unknown loader error";
}

// Looks up one symbol and stores it in its slot. The first failure is kept and turns the remaining
// calls into no-ops, so a caller can list its lookups and test `failure` once at the end.
template <typename F>
bool resolve(LibMpv& lib, F& slot, const char* name, std::optional<base::Error>& failure)
{
    if (failure)
        return false;
    ::dlerror();
    void* symbol = ::dlsym(lib.handle, name);
    if (!symbol) {
        failure = base::Error(loader_message()).context(std::string("Missing libmpv function ") + name);
        return false;
    }
    slot = reinterpret_cast<F>(symbol);
    return true;
}

} // namespace

// The library stays mapped after it is closed (RTLD_NODELETE): libmpv and the decoders it
// pulls in start threads and keep process-wide state that do not survive being unloaded.
base::Result<std::shared_ptr<LibMpv>> open_libmpv(const std::optional<std::string>& library_override)
{
    // Owned from the start, so that each early return below also closes whatever handle was
    // opened.
    auto lib = std::make_shared<LibMpv>();
    // It brings OpenSSL, which is set up the program's way before the library's first use.
    base::load_crypto_first();
    if (!library_override) {
        lib->handle = ::dlopen("libmpv.so.2", RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
        if (!lib->handle)
            return base::fail(
                base::Error(loader_message()).context("Install your distribution's libmpv 2 runtime or set OSTREL_LIBMPV"));
    } else {
        // A name without a slash would send dlopen through its search directories, and a relative
        // path would depend on the working directory. Only an absolute path names one definite
        // file.
        if (library_override->empty() || (*library_override)[0] != '/')
            return base::fail("OSTREL_LIBMPV must point to an absolute library path");
        lib->handle = ::dlopen(library_override->c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
        if (!lib->handle)
            return base::fail(base::Error(loader_message()).context("Could not load " + *library_override));
    }
    std::optional<base::Error> failure;
    resolve(*lib, lib->create, "mpv_create", failure);
    resolve(*lib, lib->set_option_string, "mpv_set_option_string", failure);
    resolve(*lib, lib->initialize, "mpv_initialize", failure);
    resolve(*lib, lib->terminate_destroy, "mpv_terminate_destroy", failure);
    resolve(*lib, lib->error_string, "mpv_error_string", failure);
    resolve(*lib, lib->command, "mpv_command", failure);
    resolve(*lib, lib->get_property, "mpv_get_property", failure);
    resolve(*lib, lib->wait_event, "mpv_wait_event", failure);
    resolve(*lib, lib->stream_cb_add_ro, "mpv_stream_cb_add_ro", failure);
    resolve(*lib, lib->render_context_create, "mpv_render_context_create", failure);
    resolve(*lib, lib->render_context_free, "mpv_render_context_free", failure);
    resolve(*lib, lib->render_context_set_update_callback, "mpv_render_context_set_update_callback", failure);
    resolve(*lib, lib->render_context_update, "mpv_render_context_update", failure);
    resolve(*lib, lib->render_context_render, "mpv_render_context_render", failure);
    if (failure)
        return base::fail(std::move(*failure)); // the library closes with `lib`
    return lib;
}

// to_chars ignores the locale, so 37.5 is "37.5" even where the decimal sign is a comma, which mpv
// would not parse. It writes the shortest text that reads back as the same double.
std::string mpv_number(double value)
{
    char text[64];
    auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return error == std::errc() ? std::string(text, end) : "0";
}

namespace {

// The read-only stream libmpv opens as "ostrel-media://video".
struct StreamSource : VideoStreamSource {
    // `user` is the Engine's m_stream, registered in start. It becomes the cookie of the other
    // callbacks, and its position goes back to 0 so that each opening reads from the beginning.
    static int open(void* user, char* uri, mpv_stream_cb_info* info)
    {
        if (std::strcmp(uri, "ostrel-media://video") != 0)
            return MPV_ERROR_LOADING_FAILED;
        info->cookie = user;
        info->read_fn = &StreamSource::read;
        info->seek_fn = &StreamSource::seek;
        info->size_fn = &StreamSource::size;
        info->close_fn = &StreamSource::close;
        static_cast<StreamSource*>(user)->position = 0;
        return 0;
    }
    static int64_t read(void* cookie, char* buffer, uint64_t bytes)
    {
        return read_video_stream(*static_cast<StreamSource*>(cookie), buffer, bytes);
    }
    static int64_t seek(void* cookie, int64_t offset)
    {
        auto& self = *static_cast<StreamSource*>(cookie);
        // The end itself is a valid target: in a 1000-byte file 1000 is accepted and 1001 refused.
        // A refused seek leaves the position as it was.
        if (offset < 0 || static_cast<std::uint64_t>(offset) > self.file.length())
            return MPV_ERROR_GENERIC;
        self.position = static_cast<std::uint64_t>(offset);
        return offset;
    }
    static int64_t size(void* cookie) { return video_stream_size(*static_cast<StreamSource*>(cookie)); }
    // Nothing to free: the source is a member of Engine and outlives the player that reads it.
    static void close(void*) { }
};

// A property that cannot be read, for instance before a file is loaded, counts as false.
bool read_flag(const LibMpv& lib, mpv_handle* mpv, const char* name)
{
    int flag = 0;
    return lib.get_property(mpv, name, MPV_FORMAT_FLAG, &flag) >= 0 && flag != 0;
}

// Unavailable, negative, infinite and NaN values all become 0. A NaN let through would differ from
// itself in the loop's comparison and so publish and wake on each pass.
double read_number(const LibMpv& lib, mpv_handle* mpv, const char* name)
{
    double value = 0;
    if (lib.get_property(mpv, name, MPV_FORMAT_DOUBLE, &value) < 0 || !std::isfinite(value) || value < 0)
        return 0;
    return value;
}

// mpv_command finds the end of its arguments by a null pointer, hence the extra element. The words
// are only borrowed, so they must live until the call returns.
int run(const LibMpv& lib, mpv_handle* mpv, std::initializer_list<const char*> words)
{
    std::vector<const char*> args(words);
    args.push_back(nullptr);
    return lib.command(mpv, args.data());
}

// Owns the player and its render context. libmpv holds the addresses of m_stream and m_update, so
// an Engine must stay where it was built until its destructor has ended the player.
class Engine {
public:
    // m_input is declared before m_stream and is therefore initialised first. The clone is taken
    // from the member because `input` has already been moved from.
    explicit Engine(MpvWorkerInput input) : m_input(std::move(input)), m_stream { { m_input.source.clone(), 0 } } { }

    // Also runs after a start that stopped halfway, so each pointer is tested. m_lib is released
    // only after this body, which keeps the function table usable throughout.
    ~Engine()
    {
        // Released in order: the render callback, the render context, the player, the library.
        if (m_render) {
            m_lib->render_context_set_update_callback(m_render, nullptr, nullptr);
            m_lib->render_context_free(m_render);
        }
        if (m_mpv)
            m_lib->terminate_destroy(m_mpv);
    }

    // The order matters: options before initialize, then the stream protocol and the render
    // context, and loadfile last, since it needs both. A failed step just returns and leaves the
    // cleanup to the destructor.
    base::Result<void> start()
    {
        m_lib = TRY(open_libmpv(m_input.library_override));
        m_mpv = m_lib->create();
        if (!m_mpv)
            return base::fail("Could not create libmpv player");
        // "vo" must be libmpv for the render context to receive the video. "keep-open" holds the
        // file at its end instead of unloading it, which is what makes eof-reached readable there,
        // and "pause" keeps playback still until SetActive arrives.
        static constexpr std::pair<const char*, const char*> options[] = {
            { "config", "no" },        { "load-scripts", "no" },  { "ytdl", "no" },  { "access-references", "no" },
            { "autoload-files", "no" }, { "terminal", "no" },      { "vo", "libmpv" }, { "keep-open", "yes" },
            { "pause", "yes" },        { "idle", "yes" },
        };
        for (const auto& [name, value] : options)
            if (int e = m_lib->set_option_string(m_mpv, name, value); e < 0)
                return base::fail(m_lib->error(e, std::string("Could not set libmpv option ") + name));
        if (int e = m_lib->initialize(m_mpv); e < 0)
            return base::fail(m_lib->error(e));
        if (int e = m_lib->stream_cb_add_ro(m_mpv, "ostrel-media", &m_stream, &StreamSource::open); e < 0)
            return base::fail(m_lib->error(e));
        const char* sw = MPV_RENDER_API_TYPE_SW;
        mpv_render_param create[] = { { MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(sw) }, { MPV_RENDER_PARAM_INVALID, nullptr } };
        if (int e = m_lib->render_context_create(&m_render, m_mpv, create); e < 0) {
            // Keeps the destructor from freeing a context that was never made.
            m_render = nullptr;
            return base::fail(m_lib->error(e, "libmpv software rendering is unavailable"));
        }
        m_lib->render_context_set_update_callback(m_render, &on_render_update, &m_update);
        if (int e = run(*m_lib, m_mpv, { "loadfile", "ostrel-media://video" }); e < 0)
            return base::fail(m_lib->error(e));
        m_buffer.assign(video_frame_bytes, 0);
        return {};
    }

    // One pass after another until the view goes or an error ends it.
    base::Result<void> loop()
    {
        auto last_reading = std::chrono::steady_clock::now();
        MpvSharedState published;
        for (;;) {
            // This wait sets the pace of the whole loop: events and frames are looked at after at
            // most 12 ms while active, or 80 ms while hidden.
            auto command = m_input.commands.recv_for(std::chrono::milliseconds(m_active ? 12 : 80));
            if (!command && m_input.commands.disconnected())
                return {};
            if (command)
                TRY(apply(*command));

            for (;;) {
                // A timeout of 0 never blocks, so this takes what is queued and stops at
                // MPV_EVENT_NONE.
                mpv_event* event = m_lib->wait_event(m_mpv, 0);
                if (!event || event->event_id == MPV_EVENT_NONE)
                    break;
                if (event->event_id == MPV_EVENT_SHUTDOWN)
                    return base::fail("The video player stopped");
                if (event->event_id == MPV_EVENT_END_FILE) {
                    auto* end = static_cast<mpv_event_end_file*>(event->data);
                    if (end && end->error < 0)
                        return base::fail(m_lib->error(end->error, "Cannot play this video"));
                    if (end && end->reason == MPV_END_FILE_REASON_REDIRECT)
                        return base::fail("Video playlists are not supported");
                } else if (event->event_id == MPV_EVENT_FILE_LOADED) {
                    m_loaded = true;
                }
            }

            std::shared_ptr<std::vector<std::uint8_t>> frame;
            // Cleared before the update call: a callback that comes in meanwhile sets it again and
            // is served on the next pass. Clearing it afterwards would lose that frame.
            if (m_update.exchange(false)) {
                std::uint64_t flags = m_lib->render_context_update(m_render);
                if (flags & MPV_RENDER_UPDATE_FRAME) {
                    int size[2] = { video_frame_width, video_frame_height };
                    size_t stride = video_frame_width * 4;
                    // While inactive a frame is still taken from mpv, so that its video output
                    // does not wait for one, but no pixels are drawn.
                    int skip = m_active ? 0 : 1;
                    const char* format = "bgr0";
                    mpv_render_param params[] = {
                        { MPV_RENDER_PARAM_SW_SIZE, size },
                        { MPV_RENDER_PARAM_SW_FORMAT, const_cast<char*>(format) },
                        { MPV_RENDER_PARAM_SW_STRIDE, &stride },
                        { MPV_RENDER_PARAM_SW_POINTER, m_buffer.data() },
                        { MPV_RENDER_PARAM_SKIP_RENDERING, &skip },
                        { MPV_RENDER_PARAM_INVALID, nullptr },
                    };
                    if (int e = m_lib->render_context_render(m_render, params); e < 0)
                        return base::fail(m_lib->error(e));
                    if (m_active) {
                        // The fourth byte of "bgr0" is padding with no defined value. Bytes 3, 7,
                        // 11 and so on become 255 to make each pixel opaque.
                        for (std::size_t i = 3; i < m_buffer.size(); i += 4)
                            m_buffer[i] = 255;
                        // A copy, because m_buffer is overwritten by the next render while the
                        // view may still hold this frame.
                        frame = std::make_shared<std::vector<std::uint8_t>>(m_buffer);
                    }
                }
            }

            auto now = std::chrono::steady_clock::now();
            // Starts as what was last published, so a pass that skips the property reads compares
            // equal and publishes only if it has a frame.
            MpvSharedState reading = published;
            // Properties are read at once after a command or a finished load, and otherwise every
            // 150 ms, about each 13th pass when active.
            if (command || m_loaded != published.loaded || now - last_reading >= std::chrono::milliseconds(150)) {
                bool paused = read_flag(*m_lib, m_mpv, "pause");
                // At the end of the file the pause flag alone may not say that playback has
                // stopped, so eof-reached counts as paused too.
                reading.paused = paused || read_flag(*m_lib, m_mpv, "eof-reached");
                reading.position = read_number(*m_lib, m_mpv, "time-pos");
                reading.duration = read_number(*m_lib, m_mpv, "duration");
                reading.volume = read_number(*m_lib, m_mpv, "volume");
                reading.loaded = m_loaded;
                last_reading = now;
            }
            if (frame || reading.loaded != published.loaded || reading.paused != published.paused
                || reading.position != published.position || reading.duration != published.duration
                || reading.volume != published.volume) {
                published = reading;
                {
                    std::lock_guard lock(m_input.shared->mutex);
                    auto& s = m_input.shared->state;
                    // Copied field by field: assigning `reading` whole would replace the shared
                    // frame with its own empty one. A pass without a new picture leaves the
                    // previous frame in place.
                    s.loaded = reading.loaded;
                    s.paused = reading.paused;
                    s.position = reading.position;
                    s.duration = reading.duration;
                    s.volume = reading.volume;
                    if (frame)
                        s.frame = std::move(frame);
                }
                // Called after the lock is released, so whoever it wakes can take the mutex
                // without waiting for this thread.
                if (m_input.wake)
                    m_input.wake();
            }
        }
    }

    void fail(const base::Error& error)
    {
        {
            std::lock_guard lock(m_input.shared->mutex);
            m_input.shared->state.error = error.chain();
        }
        if (m_input.wake)
            m_input.wake();
    }

private:
    base::Result<void> set_pause(bool pause)
    {
        if (int e = run(*m_lib, m_mpv, { "set", "pause", pause ? "yes" : "no" }); e < 0)
            return base::fail(m_lib->error(e));
        return {};
    }

    // Carries out one command. A failure to pause, resume or rewind is returned and ends the loop,
    // while a failed percent seek or volume change is ignored and playback goes on.
    base::Result<void> apply(const MpvCommand& command)
    {
        if (std::holds_alternative<PlayPause>(command)) {
            if (!m_active || !m_loaded)
                return {};
            // Resuming at the end would have nothing left to play, so the video first goes back to
            // 0 and then starts.
            if (read_flag(*m_lib, m_mpv, "eof-reached")) {
                if (int e = run(*m_lib, m_mpv, { "seek", "0", "absolute" }); e < 0)
                    return base::fail(m_lib->error(e));
                return set_pause(false);
            }
            return set_pause(!read_flag(*m_lib, m_mpv, "pause"));
        }
        if (const auto* active = std::get_if<SetActive>(&command)) {
            // A repeated SetActive must do nothing: a second "inactive" would find the player
            // already paused by the first and overwrite m_resume with false.
            if (active->active == m_active)
                return {};
            m_active = active->active;
            if (m_active) {
                TRY(set_pause(!m_resume));
                m_update = true; // one render now
            } else {
                // Read before pausing, which would hide the answer. A video playing when hidden
                // resumes on return, and one the user had paused stays paused.
                m_resume = !read_flag(*m_lib, m_mpv, "pause");
                TRY(set_pause(true));
            }
            return {};
        }
        if (const auto* seek = std::get_if<Seek>(&command)) {
            if (m_loaded) {
                std::string percent = mpv_number(std::clamp(seek->percent, 0.0, 100.0));
                run(*m_lib, m_mpv, { "seek", percent.c_str(), "absolute-percent" });
            }
            return {};
        }
        // Whatever is left must be SetVolume, as std::get throws on another kind, so a new command
        // needs its own branch above. The value is held to 0 to 100: 130 is sent as "100".
        std::string volume = mpv_number(std::clamp(std::get<SetVolume>(command).volume, 0.0, 100.0));
        run(*m_lib, m_mpv, { "set", "volume", volume.c_str() });
        return {};
    }

    MpvWorkerInput m_input;
    StreamSource m_stream;
    std::shared_ptr<LibMpv> m_lib;
    mpv_handle* m_mpv { nullptr };
    mpv_render_context* m_render { nullptr };
    // Atomic because libmpv may run the render callback on a thread of its own while the loop
    // reads and clears the flag.
    std::atomic<bool> m_update { false };
    std::vector<std::uint8_t> m_buffer;
    bool m_active { false };
    bool m_loaded { false };
    // True at first, so the first activation starts playback although the player was created
    // paused.
    bool m_resume { true };
};

} // namespace

// Runs the player on the calling thread and returns only when the view has gone or an error has
// ended it. The error is published while the engine still exists, since fail uses its m_input.
void load_libmpv(MpvWorkerInput input)
{
    auto engine = std::make_unique<Engine>(std::move(input));
    auto outcome = engine->start();
    if (outcome)
        outcome = engine->loop();
    if (!outcome)
        engine->fail(outcome.error());
}

} // namespace app::viewers
