// Forward declarations of the types views and their headers name by reference: the app,
// windows, contexts, entities, elements and tasks. A header that only passes these around
// includes this instead of `gui/app.hpp` or `gui/context.hpp`; the source that calls into
// them includes the full headers.
#pragma once

namespace gui {

class App;
class AsyncApp;
class AsyncWindowContext;
class Poster;
template <typename T>
class Context;

class Window;
class WindowHandle;
struct WindowOptions;
class Platform;
class PlatformDispatcher;

struct EntityId;
class AnyEntity;
class AnyWeakEntity;
template <typename T>
class Entity;
template <typename T>
class WeakEntity;
template <typename T>
class Reservation;
template <typename E>
struct EventEmitter;
class Subscription;

class AnyView;
class Element;
class AnyElement;
class ElementId;

template <typename T>
class Task;
class ForegroundExecutor;
class BackgroundExecutor;

class FocusHandle;
class Keymap;
struct KeyBinding;
struct KeystrokeEvent;

} // namespace gui
