// Starts many threads that each allocate and hold a block, then prints how many heap
// arenas the C library made for them.
//   heap_arenas separate   after the program's heap set-up, as the program's main makes it
//   heap_arenas default    with the C library's defaults

#include <malloc.h>
#include <stdio.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/thread_priority.h"

int main(int argc, char** argv)
{
    if (argc > 1 && std::string(argv[1]) == "separate")
        platform::separate_thread_heaps();
    const int threads = argc > 2 ? std::atoi(argv[2]) : 0;
    std::mutex mutex;
    std::condition_variable changed;
    int holding = 0;
    std::vector<void*> blocks(threads);
    std::vector<std::thread> started;
    for (int i = 0; i < threads; ++i) {
        started.emplace_back([&, i] {
            void* block = std::malloc(64);
            std::unique_lock<std::mutex> lock(mutex);
            blocks[i] = block;  // kept where the compiler cannot leave the allocation out
            ++holding;
            changed.notify_all();
            // Every thread holds its block until all have one, so none hands its arena on.
            changed.wait(lock, [&] { return holding >= threads; });
        });
    }
    for (std::thread& thread : started)
        thread.join();
    for (void* block : blocks)
        std::free(block);
    char* text = nullptr;
    size_t size = 0;
    FILE* info = open_memstream(&text, &size);
    malloc_info(0, info);
    fclose(info);
    int arenas = 0;
    for (const char* at = text; (at = strstr(at, "<heap nr=")) != nullptr; ++at)
        ++arenas;
    std::printf("%d\n", arenas);
    std::free(text);
}
