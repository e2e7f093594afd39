#pragma once
// The memory-server functions of the main program: plain C names, exported, one TCP
// connection per socket, one exchange at a time per socket.

#include <cstddef>
#include <cstdint>
#include <vector>

#if defined(_WIN32)
#define QZ_API  // exported through the module-definition file, with fixed ordinals
#else
#define QZ_API __attribute__((visibility("default")))
#endif

// The platform's socket handle; 0 stands for no connection.
using QzSocket = std::uintptr_t;

// The 32-bit memory record that QzVirtualQueryEx fills (the platform's 28-byte layout).
struct QzMemoryBasicInformation {
    std::uint32_t BaseAddress;
    std::uint32_t AllocationBase;
    std::uint32_t AllocationProtect;
    std::uint32_t RegionSize;
    std::uint32_t State;
    std::uint32_t Protect;
    std::uint32_t Type;
};
static_assert(sizeof(QzMemoryBasicInformation) == 28, "the record is 28 bytes");

extern "C" {

// Deployment and connection. Text arguments are wide and zero-terminated.
QZ_API bool QzStartup();
QZ_API void QzSetAdbPath(const wchar_t* adb_path);
QZ_API void QzSetAdbDevice(const wchar_t* serial);
QZ_API QzSocket QzServerCreate(std::uint16_t port, bool root_mode);
QZ_API QzSocket QzServerConnect(std::uint16_t port, std::int32_t time_limit_ms);
QZ_API QzSocket QzServerConnectOrCreate(std::uint16_t port, std::int32_t time_limit_ms);
QZ_API std::int32_t QzServerGetVersion(QzSocket socket, char* buffer, std::int32_t buffer_length);
QZ_API std::uint16_t QzServerGetPort(QzSocket socket);
// Both close the socket, also when their command could not be sent (then they give false).
QZ_API bool QzServerCloseConnection(QzSocket socket);
QZ_API bool QzServerTerminate(QzSocket socket);

// Processes, modules and memory of the device. Addresses are 32-bit.
QZ_API std::int32_t QzOpenProcess(QzSocket socket, std::uint32_t desired_access,
                                  bool inherit_handle, std::uint32_t process_id);
QZ_API std::int32_t QzCreateToolhelp32Snapshot(QzSocket socket, std::uint32_t flags,
                                               std::uint32_t process_id);
QZ_API bool QzCloseHandle(QzSocket socket, std::int32_t handle);
QZ_API std::uint32_t QzGetProcessID(QzSocket socket, const char* name_part);
QZ_API std::uint32_t QzGetModuleBase(QzSocket socket, std::uint32_t process_id,
                                     const char* name_part);
QZ_API bool QzReadProcessMemory(QzSocket socket, std::int32_t process, std::uint32_t address,
                                void* buffer, std::int32_t size, std::int32_t* bytes_read);
QZ_API bool QzWriteProcessMemory(QzSocket socket, std::int32_t process, std::uint32_t address,
                                 const void* data, std::int32_t size,
                                 std::int32_t* bytes_written);
QZ_API std::size_t QzVirtualQueryEx(QzSocket socket, std::int32_t process, std::uint32_t address,
                                    QzMemoryBasicInformation* info, std::size_t length);
QZ_API std::uint8_t QzGetDeviceArchitecture(QzSocket socket);

// Pointer chains: the value at `base`, then the value at each step plus its offset; the
// last offset is added to the final value without a read.
QZ_API std::int32_t QzGetPointerAddress(QzSocket socket, std::int32_t process, std::int32_t base,
                                        const std::vector<std::int32_t>& offsets);
QZ_API bool QzReadDataPointer(QzSocket socket, std::int32_t process, std::int32_t base,
                              const std::vector<std::int32_t>& offsets, void* buffer,
                              std::int32_t size, std::int32_t* bytes_read);
QZ_API bool QzWriteDataPointer(QzSocket socket, std::int32_t process, std::int32_t base,
                               const std::vector<std::int32_t>& offsets, const void* data,
                               std::int32_t size, std::int32_t* bytes_written);

}  // extern "C"
