// The tray's menu, the same wherever there is a tray.
#include "desktop/tray.h"

namespace tolva::desktop {

// Builds the rows afresh from the two arguments alone and keeps no state. Order matters to the
// Windows tray, which derives each command number from a row's position, separators included, and
// maps the choice back by it.
std::vector<TrayMenuItem> tray_menu(const RemoteConnectorStatus& status, bool has_remote_url)
{
    return {
        { "Tolva 서버 실행 중", false, false, TrayCommand::None },
        { status.online ? "원격 접속: 연결됨" : "원격 접속: 연결 대기", false, false, TrayCommand::None },
        { "", false, false, TrayCommand::None },
        { "브라우저 열기", true, true, TrayCommand::OpenLocal },
        { "원격 주소 열기", has_remote_url, false, TrayCommand::OpenRemote },
        { "로그 폴더 열기", true, false, TrayCommand::OpenLogFolder },
        { "", false, false, TrayCommand::None },
        { "Tolva 종료", true, false, TrayCommand::Exit },
    };
}

}
