// Starts many threads that each allocate a block, write it and free it, keeping a small one
// until all have done so; then prints, one a line, the heap arenas the C library made, and
// the process's resident memory and commit charge in KiB, first while the threads still
// run, then after they ended.
//   heap_probe separate THREADS BLOCK_KIB   after the program's heap set-up, as main makes it
//   heap_probe default THREADS BLOCK_KIB    with the C library's defaults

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
#include "test_support/process_memory.h"

namespace {

int arenas()
{
    char* text = nullptr;
    size_t size = 0;
    FILE* info = open_memstream(&text, &size);
    malloc_info(0, info);
    fclose(info);
    int count = 0;
    for (const char* at = text; (at = strstr(at, "<heap nr=")) != nullptr; ++at)
        ++count;
    std::free(text);
    return count;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::string(argv[1]) == "separate")
        platform::separate_thread_heaps();
    const int threads = argc > 2 ? std::atoi(argv[2]) : 0;
    const size_t block_bytes = argc > 3 ? std::strtoul(argv[3], nullptr, 10) << 10 : 64;
    std::mutex mutex;
    std::condition_variable changed;
    int done = 0;
    bool measured = false;
    std::vector<void*> kept(threads);
    std::vector<std::thread> started;
    for (int i = 0; i < threads; ++i) {
        started.emplace_back([&, i] {
            void* small = std::malloc(64);
            char* volatile block = static_cast<char*>(std::malloc(block_bytes));
            std::memset(block, 1, block_bytes);
            std::free(block);
            std::unique_lock<std::mutex> lock(mutex);
            kept[i] = small;  // kept where the compiler cannot leave the allocation out
            ++done;
            changed.notify_all();
            // Every thread holds its small block until all are measured, so none hands
            // its arena on.
            changed.wait(lock, [&] { return measured; });
        });
    }
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return done >= threads; });
        std::printf("%d\n%ld\n%ld\n", arenas(), test_support::status_kib("VmRSS:"), test_support::committed_kib());
        measured = true;
    }
    changed.notify_all();
    for (std::thread& thread : started)
        thread.join();
    for (void* block : kept)
        std::free(block);
    std::printf("%ld\n%ld\n", test_support::status_kib("VmRSS:"), test_support::committed_kib());
}
