// Test access to the built utility library, reached by export name exactly as
// the modules reach it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/Module.h"
#include "vellamor/VellamorApi.h"

inline std::string VellamorLibraryPath()
{
    const char* bin = std::getenv("VELL_BIN_DIR");
    return std::string(bin ? bin : ".") + "/libvellamor.so";
}

inline vellplatform::ModuleHandle VellamorModule()
{
    static vellplatform::ModuleHandle module = vellplatform::LoadModule(VellamorLibraryPath());
    return module;
}

// The library's export of that name, cast to its routine type; fails the test
// (and answers null) when it is missing.
template <typename Routine> Routine* VellamorProc(const char* name)
{
    void* address = vellplatform::ModuleExport(VellamorModule(), name);
    EXPECT_NE(address, nullptr) << name << " is not exported by " << VellamorLibraryPath();
    return reinterpret_cast<Routine*>(address);
}

// Binds a local routine variable of the export's own name: VELLAMOR_PROC(Vell_Max).
#define VELLAMOR_PROC(name) T##name* const name = VellamorProc<T##name>(#name)
// The same for an allocator entry: VELLAMOR_HEAP_PROC(SysGetMem).
#define VELLAMOR_HEAP_PROC(name) decltype(&::name) const name = VellamorProc<decltype(::name)>(#name)
