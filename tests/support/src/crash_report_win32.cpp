/*
 * Installs a top-level exception filter that writes the exception code, its address and the
 * thread, then walks up to 48 stack frames with the x64 unwinder, printing each address with its
 * module file and offset, and ends the process with exit code 3. Every line is formatted into a
 * fixed stack buffer and written straight to the standard error handle.
 */
#include "test_support/crash_report.h"

#include <windows.h>

#include <cstdio>

namespace test_support {
namespace {

// Writes without the heap, which may be what broke.
void write_err(const char* text, int length)
{
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(length), &written,
                nullptr);
}

// Finds the module holding the address without changing its reference count; when there is none,
// the name stays "?" and module stays null, so the printed offset equals the address itself.
void write_frame(int index, DWORD64 address)
{
    HMODULE module = nullptr;
    char name[MAX_PATH] = "?";
    if (::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                 GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                             reinterpret_cast<LPCSTR>(address), &module))
        ::GetModuleFileNameA(module, name, sizeof name);
    const char* base_name = name;
    // Keeps only the part after the last slash or backslash, e.g. "C:\tests\app.exe" gives
    // "app.exe".
    for (const char* p = name; *p; ++p) {
        if (*p == '\\' || *p == '/')
            base_name = p + 1;
    }
    char line[MAX_PATH + 80];
    const int n = std::snprintf(line, sizeof line, "  #%d 0x%llx %s+0x%llx\n", index,
                                static_cast<unsigned long long>(address), base_name,
                                static_cast<unsigned long long>(
                                    address - reinterpret_cast<DWORD64>(module)));
    write_err(line, n);
}

LONG WINAPI report(EXCEPTION_POINTERS* info)
{
    char line[160];
    const int n = std::snprintf(line, sizeof line, "crash: exception 0x%lx at 0x%llx (thread %lu)\n",
                                info->ExceptionRecord->ExceptionCode,
                                reinterpret_cast<unsigned long long>(
                                    info->ExceptionRecord->ExceptionAddress),
                                ::GetCurrentThreadId());
    write_err(line, n);
    // Works on a copy, so the unwinding below never changes the record the system passed in.
    CONTEXT context = *info->ContextRecord;
    // Stops after 48 frames or when a frame's return address is zero, the end of the chain.
    for (int i = 0; i < 48 && context.Rip != 0; ++i) {
        write_frame(i, context.Rip);
        DWORD64 image_base = 0;
        RUNTIME_FUNCTION* entry = ::RtlLookupFunctionEntry(context.Rip, &image_base, nullptr);
        if (!entry) {  // a leaf function: the return address is on top of the stack
            context.Rip = *reinterpret_cast<DWORD64*>(context.Rsp);
            context.Rsp += 8;
            continue;
        }
        // RtlVirtualUnwind rewrites `context` in place to the caller's frame, giving the next Rip
        // and Rsp.
        void* handler_data = nullptr;
        DWORD64 frame = 0;
        ::RtlVirtualUnwind(UNW_FLAG_NHANDLER, image_base, context.Rip, entry, &context,
                           &handler_data, &frame, nullptr);
    }
    ::TerminateProcess(::GetCurrentProcess(), 3);
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

// Replaces any earlier top-level filter for the whole process, so it covers crashes on every
// thread.
void report_crashes_briefly() { ::SetUnhandledExceptionFilter(report); }

}  // namespace test_support
