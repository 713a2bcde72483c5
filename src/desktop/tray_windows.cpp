// Windows half of the tray: a Shell_NotifyIcon icon owned by a hidden message window that
// lives on a thread of its own, with its own message loop. The menu is built anew each time
// it opens, so the remote label and the remote item follow the connector and the gateway
// credentials without a restart. Menu actions run on this thread.
#include "desktop/tray.h"

#include "common/log.h"
#include "common/settings.h"
#include "desktop/app_window.h"
#include "common/system.h"
#include "common/windows_text.h"

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <shellapi.h>
#include <sstream>
#include <thread>
#include <windows.h>

namespace tolva::desktop {

namespace fs = std::filesystem;

namespace {

// Runs the icon, its menu and the menu's actions on one dedicated thread, and lets other threads
// start and stop it. start_tray loads the image and waits in start() until run() reports success
// or failure. From then on Windows delivers clicks to window_procedure, which opens the local page
// or shows the menu, and show_menu passes the choice to run_command. Stopping goes the other way:
// remove() posts a message, the tray thread takes down its icon and window, its loop ends and the
// caller joins it.
constexpr UINT TRAY_CALLBACK = WM_APP + 1;
// Posted by remove(), because a window can be destroyed only by the thread that created it.
constexpr UINT TRAY_REMOVE = WM_APP + 2;
constexpr UINT ICON_ID = 1;
// Menu ids start well above 0, which TrackPopupMenu returns when nothing was chosen.
constexpr UINT FIRST_COMMAND = 100;
const wchar_t* WINDOW_CLASS = L"TolvaTrayWindow";

}

// Owns the thread, which uses this object through a raw pointer, so the object must outlive it.
// The lock covers the hand-over of the window, state and failure text between threads.
class Tray {
public:
    Tray(std::string local_url, TrayActions actions)
        : m_local_url(std::move(local_url))
        , m_actions(std::move(actions))
    {
    }

    // Starts the thread and waits until the icon is shown or failed; false on failure.
    bool start(const std::string& image_bytes)
    {
        // Stored before the thread exists, so run() can read it without the lock.
        m_image = image_bytes;
        m_thread = std::thread([this] { run(); });
        std::unique_lock lock(m_lock);
        // Testing the state also covers a thread that reported before this wait began.
        m_ready.wait(lock, [this] { return m_state != State::Starting; });
        // A failed run() returns by itself. It must still be joined, since destroying a joinable
        // std::thread ends the program.
        if (m_state == State::Failed) {
            m_thread.join();
            return false;
        }
        return true;
    }

    void remove()
    {
        HWND window = nullptr;
        {
            std::lock_guard lock(m_lock);
            window = m_window;
        }
        if (window)
            PostMessageW(window, TRAY_REMOVE, 0, 0);
        // A thread that joined itself would wait forever, so a call from the tray's own thread
        // skips the join.
        if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
            m_thread.join();
    }

    std::string failure() const { return m_failure; }

private:
    enum class State { Starting, Running, Failed };

    void run()
    {
        HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSEXW window_class {};
        window_class.cbSize = sizeof window_class;
        window_class.lpfnWndProc = &Tray::window_procedure;
        window_class.hInstance = instance;
        window_class.lpszClassName = WINDOW_CLASS;
        RegisterClassExW(&window_class); // a second registration fails harmlessly
        // HWND_MESSAGE makes a window that is never shown and only receives messages. The last
        // argument carries this object to window_procedure.
        HWND window = CreateWindowExW(0, WINDOW_CLASS, L"Tolva", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, this);
        if (!window)
            return fail("CreateWindowEx: " + os::system_message(GetLastError()));
        HICON icon = CreateIconFromResourceEx(reinterpret_cast<PBYTE>(m_image.data()), static_cast<DWORD>(m_image.size()),
            TRUE, 0x00030000, 0, 0, LR_DEFAULTCOLOR | LR_DEFAULTSIZE);
        if (!icon) {
            DestroyWindow(window);
            return fail("the tray image could not be loaded: " + os::system_message(GetLastError()));
        }
        NOTIFYICONDATAW data {};
        data.cbSize = sizeof data;
        data.hWnd = window;
        data.uID = ICON_ID;
        data.uFlags = NIF_ICON | NIF_TIP | NIF_MESSAGE;
        data.uCallbackMessage = TRAY_CALLBACK;
        data.hIcon = icon;
        std::wstring tip = os::widen(TRAY_TOOLTIP);
        // The tip field has a fixed size; _TRUNCATE shortens a longer text instead of treating it
        // as an error.
        wcsncpy_s(data.szTip, ARRAYSIZE(data.szTip), tip.c_str(), _TRUNCATE);
        if (!Shell_NotifyIconW(NIM_ADD, &data)) {
            DestroyIcon(icon);
            DestroyWindow(window);
            return fail("Shell_NotifyIcon refused the icon");
        }
        {
            // The window must be published before start() returns, because remove() needs it to
            // reach this thread.
            std::lock_guard lock(m_lock);
            m_window = window;
            m_icon = icon;
            m_state = State::Running;
        }
        m_ready.notify_all();

        MSG message;
        // GetMessageW returns 0 for the quit message and -1 for an error, and both end the loop.
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        DestroyIcon(icon);
    }

    void fail(const std::string& why)
    {
        {
            std::lock_guard lock(m_lock);
            m_failure = why;
            m_state = State::Failed;
        }
        m_ready.notify_all();
    }

    void remove_icon()
    {
        // Exit takes the icon away and a later remove() comes here again; the flag makes the
        // second pass do nothing.
        if (m_icon_removed)
            return;
        m_icon_removed = true;
        NOTIFYICONDATAW data {};
        data.cbSize = sizeof data;
        data.hWnd = m_window;
        // Window and id together name the icon, so they must match those given to NIM_ADD.
        data.uID = ICON_ID;
        Shell_NotifyIconW(NIM_DELETE, &data);
    }

    void show_menu()
    {
        // Missing functions count as offline and as no remote address.
        RemoteConnectorStatus status = m_actions.remote_status ? m_actions.remote_status() : RemoteConnectorStatus {};
        std::string remote = m_actions.remote_url ? m_actions.remote_url() : "";
        auto items = tray_menu(status, !remote.empty());
        HMENU menu = CreatePopupMenu();
        for (size_t i = 0; i < items.size(); ++i) {
            const auto& item = items[i];
            if (item.label.empty()) {
                AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
                continue;
            }
            std::wstring label = os::widen(item.label);
            UINT flags = MF_STRING | (item.enabled ? MF_ENABLED : MF_GRAYED);
            // The id is 100 plus the row's position. Separators use up a position too, so the
            // browser row at index 3 gets 103 and the log row at index 5 gets 105.
            AppendMenuW(menu, flags, FIRST_COMMAND + i, label.c_str());
            if (item.is_default)
                SetMenuDefaultItem(menu, FIRST_COMMAND + static_cast<UINT>(i), FALSE);
        }
        POINT cursor;
        GetCursorPos(&cursor);
        // Without the foreground the menu would not close when the user clicks elsewhere.
        SetForegroundWindow(m_window);
        // TPM_RETURNCMD hands back the chosen id directly instead of sending WM_COMMAND to the
        // window.
        UINT chosen = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, cursor.x, cursor.y, 0, m_window, nullptr);
        // An empty message after the menu is the usual companion of SetForegroundWindow, so that
        // the next menu does not close at once.
        PostMessageW(m_window, WM_NULL, 0, 0);
        DestroyMenu(menu);
        // Turns the id back into a row: 105 gives items[5], the log folder. A dismissed menu gives
        // 0 and runs nothing.
        if (chosen >= FIRST_COMMAND && chosen < FIRST_COMMAND + items.size())
            run_command(items[chosen - FIRST_COMMAND].command);
    }

    void run_command(TrayCommand command)
    {
        // Exceptions must not travel out through the window procedure into Windows, so a failed
        // action is logged and the tray goes on.
        try {
            switch (command) {
            case TrayCommand::OpenLocal:
                open_app_window(m_local_url);
                break;
            case TrayCommand::OpenRemote: {
                // Asked again, since the address may have gone while the menu was open.
                std::string remote = m_actions.remote_url ? m_actions.remote_url() : "";
                if (!remote.empty())
                    open_app_window(remote);
                break;
            }
            case TrayCommand::OpenLogFolder: {
                auto log_file = log_path();
                fs::path folder = log_file ? log_file->parent_path() : settings().root / "log";
                // Explorer needs an existing folder, and the fallback may not have been made yet.
                fs::create_directories(folder);
                std::wstring wide = folder.wstring();
                ShellExecuteW(nullptr, L"explore", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
                LOGGER().info("Log folder opened from tray: {}", os::utf8_path(folder));
                break;
            }
            case TrayCommand::Exit:
                LOGGER().info("Shutdown requested from tray");
                // The icon goes first, so it cannot be clicked again while the server stops. The
                // message loop itself ends only through TRAY_REMOVE.
                remove_icon();
                if (m_actions.shutdown)
                    m_actions.shutdown();
                break;
            case TrayCommand::None:
                break;
            }
        } catch (const std::exception& error) {
            log_error_with_trace("Tray action failed", error);
        }
    }

    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
    {
        // Keeps the object pointer with the window from its creation on. Messages that arrive
        // earlier find no pointer and get the default handling, and this message also continues to
        // the default handler, which lets creation proceed.
        if (message == WM_NCCREATE) {
            auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* tray = reinterpret_cast<Tray*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (!tray)
            return DefWindowProcW(window, message, wparam, lparam);
        switch (message) {
        // The low word of lparam holds the mouse event that happened on the icon.
        case TRAY_CALLBACK:
            if (LOWORD(lparam) == WM_LBUTTONUP || LOWORD(lparam) == WM_LBUTTONDBLCLK)
                tray->run_command(TrayCommand::OpenLocal);
            else if (LOWORD(lparam) == WM_RBUTTONUP || LOWORD(lparam) == WM_CONTEXTMENU)
                tray->show_menu();
            return 0;
        case TRAY_REMOVE:
            tray->remove_icon();
            // Sends WM_DESTROY before returning, and the quit message posted there ends the loop
            // in run().
            DestroyWindow(window);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window, message, wparam, lparam);
        }
    }

    std::string m_local_url;
    TrayActions m_actions;
    std::string m_image;
    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_ready;
    State m_state = State::Starting;
    std::string m_failure;
    HWND m_window = nullptr;
    HICON m_icon = nullptr;
    bool m_icon_removed = false; // touched only on the tray's thread
};

std::shared_ptr<Tray> start_tray(const std::string& local_url, TrayActions actions)
{
    const fs::path& image = settings().tray_image;
    std::error_code missing;
    if (!fs::is_regular_file(image, missing)) {
        LOGGER().warn("Tray icon asset was not found: {}", os::utf8_path(image));
        return nullptr;
    }
    try {
        std::ifstream in(image, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        auto tray = std::make_shared<Tray>(local_url, std::move(actions));
        // A failed start is thrown so that it shares the logging and empty result of the handler
        // below.
        if (!tray->start(bytes.str()))
            throw std::runtime_error(tray->failure());
        LOGGER().info("System tray icon started");
        return tray;
    } catch (const std::exception& error) {
        log_error_with_trace("Unable to start the system tray icon", error);
        return nullptr;
    }
}

void remove_tray(std::shared_ptr<Tray>& tray)
{
    if (!tray)
        return;
    // Waits for the thread before the handle is dropped, as the thread still uses the object.
    tray->remove();
    tray.reset();
}

}
