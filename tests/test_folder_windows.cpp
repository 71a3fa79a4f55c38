// The temporary folder of a Windows test program run under Wine. The test
// launcher (cmake/run-in-test-folder.sh) hands the program a folder of its
// own as TEST_TMPDIR, a Unix path, but Wine sets TEMP and TMP from its prefix
// whatever the environment says. Before any test runs, this gives the folder,
// in its Windows form, to TEST_TMPDIR, TEMP and TMP, so that
// ::testing::TempDir() and std::filesystem::temp_directory_path() both name
// it. Outside Wine (no wine_get_dos_file_name) the environment stays as it is.
#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

using DosFileName = WCHAR *(CDECL *)(LPCSTR);

bool UseTheLaunchersFolder() {
    const char *folder = std::getenv("TEST_TMPDIR");
    if (folder == nullptr || folder[0] != '/') return false;
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    if (kernel == nullptr) return false;
    // Wine's own export that maps a Unix path to a Windows one.
    const auto toDos = reinterpret_cast<DosFileName>(
        reinterpret_cast<void (*)()>(GetProcAddress(kernel, "wine_get_dos_file_name")));
    if (toDos == nullptr) return false;
    WCHAR *dos = toDos(folder);
    if (dos == nullptr) return false;
    const int bytes = WideCharToMultiByte(CP_ACP, 0, dos, -1, nullptr, 0, nullptr, nullptr);
    std::string path(bytes > 0 ? static_cast<std::size_t>(bytes) : 0u, '\0');
    const bool converted =
        bytes > 0 && WideCharToMultiByte(CP_ACP, 0, dos, -1, path.data(), bytes, nullptr, nullptr) == bytes;
    HeapFree(GetProcessHeap(), 0, dos);
    if (!converted) return false;
    path.resize(static_cast<std::size_t>(bytes) - 1);
    for (const char *name : {"TEST_TMPDIR", "TEMP", "TMP"}) {
        _putenv_s(name, path.c_str());
        SetEnvironmentVariableA(name, path.c_str());
    }
    return true;
}

[[maybe_unused]] const bool usesTheLaunchersFolder = UseTheLaunchersFolder();

}  // namespace
