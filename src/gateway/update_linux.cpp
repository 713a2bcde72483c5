// Linux half of the update's install step: the installer is a Windows program, so the update
// stops at the verified file and the owner is told how it goes on.
#include "gateway/update.h"

#include "common/errors.h"

namespace tolva::gateway {

bool automatic_install_supported() { return false; }

// The download and its check run here too: the owner gets the verified installer.
void check_install_possible() {}

void schedule_update_install(const std::filesystem::path& installer)
{
    throw ValidationError("DB 백업과 설치파일(" + installer.filename().string()
        + ") 무결성 확인까지 마쳤습니다. 자동 설치는 Windows용 Tolva에서만 진행됩니다. 이 PC에서는 내려받은 설치파일로 "
          "직접 설치하거나 Windows PC에서 업데이트하세요.");
}

}
