/*
 * Runs an extension's projection function over a document and converts the spans it answers with
 * from UTF-16 offsets to byte offsets. A ScriptProjection holds shared script text and a shared
 * counter; each call to project builds an engine, evaluates the script, calls it and reads its
 * JSON answer. The script evaluation and the call run under one deadline, and a change of the
 * counter after the call has begun also stops them. Every failure comes back as an error, and one
 * span that cannot be converted fails the whole projection.
 */
#include "quickjs-host/projection.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <map>

#include <fmt/format.h>

#include "base/fs.hpp"
#include "base/json.hpp"
#include "base/json_record.hpp"
#include "base/utf8.hpp"
#include "quickjs-host/engine.hpp"

namespace quickjs_host {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using engine::Value;

// One allowance for making the context, evaluating the script and calling its function together,
// not for each of them.
constexpr auto projection_budget = std::chrono::milliseconds(250);

struct Interrupt {
    const std::atomic<std::uint64_t>* counter;
    std::uint64_t generation;
    Clock::time_point deadline;
};

// The engine polls this while script code runs. A nonzero return ends the script with an exception
// that it cannot catch, which project then sees as an exception value from the evaluation or the
// call.
int interrupt_handler(JSRuntime*, void* opaque)
{
    const auto* interrupt = static_cast<const Interrupt*>(opaque);
    return interrupt->counter->load() != interrupt->generation || Clock::now() >= interrupt->deadline ? 1 : 0;
}

// The runtime and context of one call, freed when the call ends.
struct Engine {
    JSRuntime* runtime { JS_NewRuntime() };
    // Stays null until project has set the limits, so the memory the context takes counts against
    // them too.
    JSContext* context { nullptr };
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
    Engine() = default;
    ~Engine()
    {
        // The context belongs to the runtime, so it must go first. Either may be null when its
        // creation failed.
        if (context)
            JS_FreeContext(context);
        if (runtime)
            JS_FreeRuntime(runtime);
    }
};

// A span as the script counts it, in UTF-16 code units. The one length serves both sides, so the
// shared run has the same number of units in each text.
struct RawSpan {
    std::uint64_t source_start { 0 };
    std::uint64_t generated_start { 0 };
    std::uint64_t length { 0 };
};

// A span is written as an array of three numbers in this order: [4, 10, 3] pairs source units 4 to
// 7 with generated units 10 to 13.
base::Result<void> decode(const base::json::Node& node, RawSpan& out)
{
    TRY(base::json::expect_tuple(node, 3));
    TRY(base::json::decode(node.items[0], out.source_start));
    TRY(base::json::decode(node.items[1], out.generated_start));
    TRY(base::json::decode(node.items[2], out.length));
    return {};
}

struct Output {
    std::string text;
    std::vector<RawSpan> spans;
};

// Exactly the two keys: an answer with anything else is a script that does not know the format.
base::Result<Output> read_output(std::string_view text)
{
    auto node = TRY(base::json::parse_document(text));
    auto record = TRY(base::json::ObjectReader::open(node, "ProjectionOutput"));
    for (const auto& member : node.members) {
        if (member.key != "text" && member.key != "spans")
            return base::fail(base::json::error_at(
                member.at, fmt::format("unknown field `{}`, expected `text` or `spans`", member.key)));
    }
    Output out;
    TRY(record.required("text", out.text));
    TRY(record.required("spans", out.spans));
    return out;
}

// Stops at the maximum instead of wrapping. Start 5 with length UINT64_MAX - 2 would wrap to 2,
// which could pass for a real offset; the maximum is past the end of the text and is never found.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b)
{
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// Byte offsets of the UTF-16 offsets that fall on a character boundary of `text` (its end
// included), found in one pass.
std::map<std::uint64_t, std::uint64_t> byte_offsets(std::string_view text, std::vector<std::uint64_t> wanted)
{
    // Sorted and without duplicates, the offsets can be met in order by a single walk through the
    // text.
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    std::map<std::uint64_t, std::uint64_t> found;
    std::size_t next = 0;
    std::uint64_t units = 0;
    std::size_t at = 0;
    for (;;) {
        // An offset already passed lies inside a surrogate pair. It gets no entry, and the missing
        // entry is what tells the caller that it is invalid.
        while (next < wanted.size() && wanted[next] < units)
            ++next;
        if (next < wanted.size() && wanted[next] == units)
            found.emplace(units, at);
        // Tested after the lookup above, so that an offset equal to the text's length is still
        // recorded.
        if (at >= text.size() || next >= wanted.size())
            break;
        auto decoded = base::utf8::decode(text, at);
        const std::size_t length = decoded ? decoded->length : 1;
        // Characters from U+10000 up take two UTF-16 units. For "a", a four-byte emoji and "b",
        // units 0, 1, 3 and 4 map to bytes 0, 1, 5 and 6, and unit 2 has no entry. A byte that
        // does not decode counts as one unit, so the walk always advances.
        units += decoded && decoded->code_point >= 0x10000 ? 2 : 1;
        at += length;
    }
    return found;
}

} // namespace

ScriptProjection::ScriptProjection(std::shared_ptr<const std::string> script, ProjectionCounter counter)
    : m_script(std::move(script))
    , m_counter(std::move(counter))
{
}

base::Result<ScriptProjection> ScriptProjection::from_file(const fs::path& extension_folder, const fs::path& script,
                                                           ProjectionCounter counter)
{
    const auto invalid = [] { return base::fail("Invalid projection script path or size"); };
    std::error_code error;
    const auto folder = fs::canonical(extension_folder, error);
    if (error)
        return invalid();
    // Resolving links and ".." before the containment check makes it judge the real location. An
    // absolute script path replaces the folder in the join, and is then held to the same check.
    const auto file = fs::canonical(folder / script, error);
    if (error)
        return invalid();
    struct stat info {};
    if (!base::path_lies_within(file, folder) || ::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)
        || static_cast<std::uintmax_t>(info.st_size) > max_projection_script_bytes)
        return invalid();
    auto text = TRY(base::read_file(file));
    // Checked again on what was read, since the file may have grown after its size was taken.
    if (text.size() > max_projection_script_bytes)
        return invalid();
    if (!base::utf8::is_valid(text))
        return base::fail("stream did not contain valid UTF-8");
    return ScriptProjection(std::make_shared<const std::string>(std::move(text)), std::move(counter));
}

// The script text is shared, not copied.
ScriptProjection ScriptProjection::with_counter(ProjectionCounter counter) const
{
    return ScriptProjection(m_script, std::move(counter));
}

base::Result<std::vector<ProjectedDocument>> ScriptProjection::project(const fs::path& document,
                                                                       std::string_view text) const
{
    // The constructor checks nothing, so a script that did not come through from_file meets its
    // size limit here.
    if (m_script->size() > max_projection_script_bytes || text.size() > max_projection_input_bytes)
        return base::fail("Projection input too large");

    // Declared before every Value below: locals are destroyed in reverse order, and engine values
    // must be freed while their context still exists.
    Engine engine;
    if (!engine.runtime)
        return base::fail("out of memory");
    JS_SetMemoryLimit(engine.runtime, engine::max_memory_bytes);
    JS_SetMaxStackSize(engine.runtime, engine::max_stack_bytes);
    // The counter is sampled now, so only a later change to it abandons this call.
    Interrupt interrupt { m_counter.get(), m_counter->load(), Clock::now() + projection_budget };
    JS_SetInterruptHandler(engine.runtime, interrupt_handler, &interrupt);
    engine.context = JS_NewContext(engine.runtime);
    if (!engine.context)
        return base::fail("out of memory");
    JSContext* context = engine.context;

    // The serialiser is taken before any code of the script runs, so a script that replaces
    // JSON.stringify cannot change how its own answer is written. The script's value is checked
    // here so that a script that is no function is told so at once; the line feeds let it end
    // with a line comment.
    const std::string wrapper = "((stringify) => { const project = (\n" + *m_script
        + "\n); if (typeof project !== \"function\") throw new TypeError(\"the projection is not a function\");"
          " return (name, text) => stringify(project(name, text)); })(JSON.stringify)";
    Value function(context, JS_Eval(context, wrapper.c_str(), wrapper.size(), "eval_script",
                                    JS_EVAL_TYPE_GLOBAL | JS_EVAL_FLAG_STRICT));
    if (function.is_exception())
        return base::fail("Invalid projection function: " + engine::take_exception(context).message());
    if (!JS_IsFunction(context, function.get()))
        return base::fail("Invalid projection function: TypeError: not a function");

    // A file name that is not UTF-8 does not stop the projection; the script gets an empty name
    // instead.
    std::string name = document.filename().string();
    if (!base::utf8::is_valid(name))
        name.clear();
    Value name_value(context, JS_NewStringLen(context, name.data(), name.size()));
    Value text_value(context, JS_NewStringLen(context, text.data(), text.size()));
    // The call only borrows its arguments; the two Values still own and free them.
    JSValue arguments[] = { name_value.get(), text_value.get() };
    Value answer(context, JS_Call(context, function.get(), JS_UNDEFINED, 2, arguments));
    if (answer.is_exception())
        return base::fail("Projection failed or exceeded its limits: " + engine::take_exception(context).message());
    // JSON.stringify gives undefined, not a string, when the function returns undefined or another
    // function.
    if (!JS_IsString(answer.get()))
        return base::fail("TypeError: the projection answer is not a string");
    const std::string output_text = engine::to_text(context, answer.get());
    // This limit is on the whole JSON answer, spans and escapes included, not just on the
    // generated text.
    if (output_text.size() > max_projection_output_bytes)
        return base::fail("Projection output too large");

    auto output = TRY(read_output(output_text));
    if (output.spans.size() > max_projection_spans)
        return base::fail("Too many projection spans");

    std::vector<std::uint64_t> source_wanted;
    std::vector<std::uint64_t> generated_wanted;
    for (const auto& span : output.spans) {
        source_wanted.push_back(span.source_start);
        source_wanted.push_back(saturating_add(span.source_start, span.length));
        generated_wanted.push_back(span.generated_start);
        generated_wanted.push_back(saturating_add(span.generated_start, span.length));
    }
    // Both tables must be built before output.text is moved into the result below.
    const auto source_bytes = byte_offsets(text, std::move(source_wanted));
    const auto generated_bytes = byte_offsets(output.text, std::move(generated_wanted));

    ProjectedDocument projected { "template", "typescriptreact", std::move(output.text), {} };
    projected.spans.reserve(output.spans.size());
    // Example: in the source "é=1" the é is one unit but two bytes, so a span with source start 1
    // and length 2 covers units 1 to 3 and becomes bytes 2 to 4.
    for (const auto& span : output.spans) {
        const auto find = [](const std::map<std::uint64_t, std::uint64_t>& table, std::uint64_t units,
                             const char* error) -> base::Result<std::uint64_t> {
            auto found = table.find(units);
            if (found == table.end())
                return base::fail(error);
            return found->second;
        };
        ProjectedSpan out;
        out.source.start = TRY(find(source_bytes, span.source_start, "Invalid UTF-16 start"));
        out.source.end = TRY(find(source_bytes, saturating_add(span.source_start, span.length), "Invalid UTF-16 end"));
        out.generated.start = TRY(find(generated_bytes, span.generated_start, "Invalid UTF-16 start"));
        out.generated.end
            = TRY(find(generated_bytes, saturating_add(span.generated_start, span.length), "Invalid UTF-16 end"));
        projected.spans.push_back(out);
    }
    std::vector<ProjectedDocument> documents;
    documents.push_back(std::move(projected));
    return documents;
}

} // namespace quickjs_host
