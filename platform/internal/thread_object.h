// Per-thread state that outlives the thread's own thread_local destructors.
//
// At process exit the C++ runtime destroys the main thread's thread_local
// objects before it runs the exit handlers, so a program (or a driver it
// loaded) that still draws, shows a box or pumps messages from an exit
// handler would find that state freed. On Windows a thread's storage stays
// until the thread is gone. Here the object lives behind a plain pointer:
// the thread's end frees it, and a use after that (an exit handler) gets a
// fresh one, which the process's end takes with it.
#pragma once

namespace winplat {

template <typename T>
T& PerThread() {
    static thread_local T* object = nullptr;
    struct Reaper {
        ~Reaper() {
            delete object;
            object = nullptr;
        }
    };
    static thread_local Reaper reaper;
    (void)&reaper;
    if (!object) object = new T();
    return *object;
}

}  // namespace winplat
