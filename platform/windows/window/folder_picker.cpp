/*
 * Shows the shell's folder dialog on a COM apartment held for the call, starting in Documents, and
 * returns the chosen file-system path as UTF-8. The COM objects are released by scope guards in
 * reverse order of creation, before COM is uninitialised. Any failure, or a cancel, gives no
 * result.
 */
#include "platform/windows/window/folder_picker.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "platform/windows/window/wide_text.h"

namespace shell::win32 {

namespace {

// COM for the dialog, this thread, while it is up.
struct ComApartment {
    // If initialisation fails, for example because the thread already uses another apartment
    // model, nothing is uninitialised and pickFolder returns nothing.
    const bool ok = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
    ~ComApartment() {
        if (ok) CoUninitialize();
    }
};

template <typename T>
struct Released {
    T* p = nullptr;
    ~Released() {
        if (p != nullptr) p->Release();
    }
};

}  // namespace

std::optional<std::string> pickFolder(std::string_view title) {
    const ComApartment com;
    Released<IFileOpenDialog> dialog;
    if (!com.ok || FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                           reinterpret_cast<void**>(&dialog.p))))
        return std::nullopt;
    FILEOPENDIALOGOPTIONS options = 0;
    dialog.p->GetOptions(&options);
    // Folders only, and only real file-system ones, so GetDisplayName with SIGDN_FILESYSPATH has a
    // path to give.
    dialog.p->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
    dialog.p->SetTitle(widen(title).c_str());
    Released<IShellItem> documents;
    // If Documents cannot be found, the dialog opens in its own default folder.
    if (SUCCEEDED(SHGetKnownFolderItem(FOLDERID_Documents, KF_FLAG_DEFAULT, nullptr, IID_IShellItem,
                                       reinterpret_cast<void**>(&documents.p))))
        dialog.p->SetFolder(documents.p);
    // Show returns a failure code when the user cancels as well.
    if (FAILED(dialog.p->Show(nullptr))) return std::nullopt;  // cancelled
    Released<IShellItem> chosen;
    if (FAILED(dialog.p->GetResult(&chosen.p))) return std::nullopt;
    wchar_t* path = nullptr;
    if (FAILED(chosen.p->GetDisplayName(SIGDN_FILESYSPATH, &path)) || path == nullptr) return std::nullopt;
    std::string folder = narrow(path);
    // The path comes from COM's task allocator and is freed once it has been narrowed to UTF-8.
    CoTaskMemFree(path);
    return folder;
}

}  // namespace shell::win32
