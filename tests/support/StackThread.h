// Runs code on a thread whose stack has a known size, so that a test of deep structures does
// not depend on the size the environment gives the main thread.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <stdexcept>

// Runs f on a new thread with a stack of the given bytes and waits for it to end.
inline void runWithStack(size_t bytes, const std::function<void()>& f)
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, bytes);
    pthread_t thread;
    const int created = pthread_create(
        &thread, &attr,
        [](void* arg) -> void*
        {
            (*static_cast<const std::function<void()>*>(arg))();
            return nullptr;
        },
        const_cast<std::function<void()>*>(&f));
    pthread_attr_destroy(&attr);
    if (created != 0)
        throw std::runtime_error("runWithStack: no thread");
    pthread_join(thread, nullptr);
}
