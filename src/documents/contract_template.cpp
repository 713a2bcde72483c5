// The contract document template model and the built-in default contract text.
#include "documents/contract_template.h"

#include "common/calendar.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace tolva {

namespace {

// Puts id, title and body into one object. The id is the handle the rest of the code works by:
// find_section matches on it and the includeOptions keys are taken from it. Changing an id here
// therefore detaches stored templates from the built-in section they came from.
Json section(const char* id, const char* title, const std::string& body)
{
    return Json {{"id", id}, {"title", title}, {"body", body}};
}

// Starts from section() and adds the flags that mark a document the owner may switch on or off.
Json attachable(const char* id, const char* title, const std::string& body, bool upgrade_eligible)
{
    Json s = section(id, title, body);
    // normalize_contract_template looks at this flag when it decides which sections get an
    // includeOptions key. The flag does not include the document in the contract; that choice
    // lives in includeOptions.
    s["optional"] = true;
    // When the argument is false the key is left out instead of being stored as false. The reader
    // in normalize_contract_template asks for it with a default of false, so both spellings mean
    // the same there.
    if (upgrade_eligible)
        s["upgradeEligible"] = true;
    return s;
}

std::string page1_parties()
{
    // The names in braces are literal text at this point; nothing in this function replaces them.
    // Because no worker or store value is written in, the same body serves any contract.
    return "사업체명: {매장명}\n"
           "대표자: {사용자명}\n"
           "사업자등록번호: {사업자등록번호}\n"
           "소재지: {사업장주소}\n"
           "\n"
           "성명: {근로자명}\n"
           "주민/외국인번호: {주민외국인번호}\n"
           "연락처: {근로자연락처}\n"
           "주소: {근로자주소}";
}

std::string article_1()
{
    return "사용자(갑)와 근로자(을)는 아래의 근로조건에 따라 근로계약을 체결하고, 각자 이 계약을 성실히 "
           "이행한다.\n"
           "근로자는 매장의 운영·서비스·안전·보안 수칙을 준수하고, 사용자는 약정한 임금을 지급하며 이 "
           "계약에서 정한 근로조건을 지킨다.";
}

std::string article_2()
{
    // Both ends of the period are placeholders, so a change of the contract dates needs no new
    // template text.
    return "1) 고용형태: {고용형태}\n"
           "2) 계약기간: {계약시작일} ~ {계약종료일}\n"
           "3) 계약기간이 끝나는 때에는 당사자 간 합의에 따라 계약을 갱신할 수 있다.\n"
           "4) 수습기간은 별도의 조항 또는 특약사항으로 정한 경우에만 둔다.";
}

std::string article_3()
{
    return "1) 근무장소: {근무장소}\n"
           "2) 업무내용: {업무내용}\n"
           "3) 근무장소, 업무의 범위 및 근무 매장은 당사자 간 합의에 따라 조정할 수 있다.\n"
           "4) 다른 매장에서의 대체근무 또는 지원근무는 사전에 근로자와 합의한 경우에만 한다.";
}

std::string article_4()
{
    // The last line is a signature line inside the article body, with the worker's name as a
    // placeholder. The article text and its confirmation therefore travel together when the
    // section is moved or copied.
    return "1) 근로일 및 근로시간: {근무시간}\n"
           "2) 휴게시간: {휴게방식}, 기본 휴게 {휴게시간}\n"
           "3) 휴게시간은 근로시간에 포함되지 아니하며, 업무 사정에 따라 당사자 간 합의로 조정할 수 있다.\n"
           "4) 근로자는 근무 시작 시각에 바로 업무를 시작할 수 있도록 준비하고, 근무를 마칠 때에는 업무 "
           "인수인계, 정산 및 시정(잠금)을 마친 후 퇴근한다.\n"
           "5) 지각, 조퇴, 외출 등으로 근로를 제공하지 아니한 시간에 대하여는 임금을 지급하지 아니할 수 "
           "있다.\n"
           "위와 같이 근로시간 및 휴게시간을 충분히 숙지하였음을 확인함. (성명 : {근로자명} 서명, 인)";
}

std::string article_5()
{
    // Wage, payment method, pay day and tax method stay placeholders. The remaining clauses are
    // fixed wording that no contract value alters.
    return "1) 시급: {시급}\n"
           "2) 임금 지급방식: {지급방식}\n"
           "3) 임금 지급일: {지급일}\n"
           "4) 임금은 실제 근로한 시간에 대하여 산정하여 근로자 본인 명의의 예금계좌로 지급한다.\n"
           "5) 세액공제 방법: {세액공제방법}\n"
           "6) 연장·야간·휴일근로에 대한 가산수당은 근로기준법 및 사업장의 상시 근로자 수에 따라 "
           "지급한다.\n"
           "7) 지각·조퇴·결근 등으로 근로를 제공하지 아니한 시간은 통상시급을 기준으로 공제한다.";
}

std::string article_6()
{
    return "1) 주휴일은 소정근로시간, 소정근로일의 개근 여부 및 관계 법령에 따라 유급으로 부여한다.\n"
           "2) 1주 소정근로시간이 15시간 미만인 경우 등 법령에서 정한 요건을 충족하지 못하는 때에는 "
           "주휴수당을 지급하지 아니한다.\n"
           "3) 연차유급휴가는 근로기준법에서 정하는 바에 따라 부여한다.\n"
           "4) 휴일 및 휴가의 사용 시기는 사전에 당사자 간 협의하여 정한다.";
}

std::string article_7()
{
    return "1) 수습기간의 적용 여부, 기간 및 조건은 당사자 간 합의 또는 별도의 서면으로 정한다.\n"
           "2) 사용자는 근로자에게 매장 운영, 정산, 보안, 미성년자 출입 단속 및 고객 응대에 관한 교육을 "
           "실시한다.\n"
           "3) 교육을 실시한 기록은 선택 문서로 이 계약서에 첨부할 수 있다.";
}

std::string article_8()
{
    return "1) 근로자는 청결 유지, 정산, 시설 관리, 상품 관리 및 고객 서비스 등 매장의 운영 수칙을 "
           "준수한다.\n"
           "2) 근무 중 개인적인 게임, 수면 및 무단으로 자리를 비우는 행위를 하여서는 아니 된다.\n"
           "3) 현금, 상품, 비품, 개인정보 및 고객정보를 사적으로 사용하거나 외부로 반출하여서는 아니 "
           "된다.\n"
           "4) 안전사고, 분실, 파손, 도난 또는 고객 불만이 발생한 때에는 즉시 사용자에게 보고한다.\n"
           "5) 상품 제공 및 근무 중 식사에 관한 사항은 별도의 합의서로 정한다.";
}

std::string article_9()
{
    return "1) 근로자가 퇴직하고자 하는 때에는 미리 사용자에게 그 뜻을 알리고 업무 인수인계를 마쳐야 "
           "한다.\n"
           "2) 근로자에게 중대한 귀책사유가 있는 경우 사용자는 관계 법령에 따라 계약을 해지할 수 있다.\n"
           "3) 퇴직금 및 퇴직 시의 금품청산은 근로기준법 및 근로자퇴직급여 보장법에 따른다.\n"
           "4) 퇴직일과 퇴직 사유는 인사기록 및 급여 기록에 반영한다.";
}

std::string article_10()
{
    return "1) 근로자는 업무상 알게 된 고객 정보, 매장 운영 정보, 정산 정보 및 계정 정보를 외부에 "
           "누설하여서는 아니 된다.\n"
           "2) 사용자는 근로계약의 체결·이행, 임금 지급, 세무 신고 및 기록 보존에 필요한 범위에서 근로자의 "
           "개인정보를 수집·이용한다.\n"
           "3) 비밀유지 의무는 퇴직한 후에도 유지된다.";
}

std::string article_11()
{
    // Ends with the same kind of confirmation line as article_4, again with the name left as a
    // placeholder.
    return "1) 이 계약에서 정하지 아니한 사항은 취업규칙 및 근로기준법 등 관계 법령에 따른다.\n"
           "2) 사용자는 이 계약서를 작성하여 근로자에게 교부한다.\n"
           "3) 전자서명으로 체결한 계약서는 서면으로 작성한 계약서와 동일하게 보관·관리한다.\n"
           "계약서 내용을 충분히 숙지하였음을 확인함. (성명 : {근로자명} 서명, 인)";
}

std::string contract_final(const std::string& generated_on)
{
    // Mixes two kinds of value. The date is turned into text now and stays as generated, while
    // both names remain placeholders. A template stored today and used for another worker would
    // show that worker's name beside the old date, so whoever generates the section decides the
    // date.
    return "위의 내용을 숙지하였음을 확인하고 근로계약을 체결함.\n" + contract_final_date_text(generated_on)
        + "\n사용자(갑): {사용자명} (인)    근로자(을): {근로자명} (인)";
}

std::string work_rules(const std::string& worker_name)
{
    // The worker's name is joined into the text once, at the end of part 3, instead of being left
    // as a placeholder. The 2026 minimum wage of 10,320 won is fixed wording too;
    // preview_contract_record uses the same amount for its hourly wage, so the two need changing
    // together.
    return "1. 업무전반\n"
           "가. 매장을 항상 청결하게 유지하고 고객에게 친절하게 응대한다.\n"
           "나. 청소년의 출입이 제한되는 시간에는 미성년자가 출입하지 않도록 철저히 단속한다.\n"
           "다. 근로자는 2026년 최저임금이 시간당 10,320원임을 알고 있다.\n"
           "라. 정산 시 차액이 발생하지 않도록 주의한다.\n"
           "마. 휴게시간은 자유롭게 이용하되, 매장 밖으로 나갈 때에는 카운터를 안전하게 시정한 후 "
           "나간다.\n"
           "바. 직장 내 성희롱 예방교육 자료를 숙지한다.\n"
           "사. 야간 근무자는 미성년자 출입 단속에 관한 자료를 숙지한다.\n"
           "\n"
           "2. 업무상 책임\n"
           "가. 사전에 승인받은 지출 외에는 매장 자금을 지출할 수 없으며, 이를 어겨 생긴 손해는 실제 "
           "손해액의 범위에서 배상한다.\n"
           "나. 근로자의 고의 또는 과실로 발생한 도난 또는 파손은 실제 손해액의 범위에서 배상한다.\n"
           "다. 사용자가 정한 기준 금액을 넘는 정산 차액은 그 원인을 함께 확인하고, 근로자에게 책임이 있는 "
           "때에는 실제 차액의 범위에서 배상한다.\n"
           "라. 절도, 횡령 또는 배임 행위가 있는 때에는 민·형사상 책임을 지며, 사용자는 실제로 발생한 손해의 "
           "배상을 청구할 수 있다. 위약금이나 손해배상액은 미리 정하지 아니한다(근로기준법 제20조).\n"
           "\n"
           "3. 수당 및 퇴직금\n"
           "가. 주휴수당은 1주간 소정근로일을 개근한 경우에 지급하며, 결근한 날이 있는 주에는 그 주의 "
           "주휴수당을 지급하지 아니한다. 지각 또는 조퇴는 결근으로 보지 아니한다.\n"
           "(성명 : "
        + worker_name
        + " 서명, 인)\n"
          "\n"
          "4. 포상 및 상벌\n"
          "가. 지각 또는 조퇴로 근로하지 아니한 시간의 임금은 기본급을 총 근로시간으로 나눈 금액을 기준으로 "
          "지급하지 아니하며, 한 달에 3회 이상인 때에는 징계(해고를 포함한다)의 사유가 될 수 있다.\n"
          "나. 결근하려는 때에는 최소 3일 전에 알려야 하며, 알리지 않고 결근한 때에는 징계(해고를 포함한다)의 "
          "사유가 될 수 있다.\n"
          "다. 정당한 업무 지시를 3회 이상 거부한 때에는 징계(해고를 포함한다)의 사유가 된다.\n"
          "라. 절도, 횡령 또는 배임 행위가 있는 때에는 징계(해고를 포함한다)의 사유가 된다.\n"
          "취업규칙을 충분히 숙지하였음을 확인함.";
}

std::string minor_education(const std::string& worker_name, const std::string& owner_name)
{
    // The owner appears as the instructor and the worker as the attendee on the last line, both
    // written in as plain text. An empty name leaves its place blank and the rest of the log
    // intact.
    return "교육일시: 처음교육때\n"
           "교육장소: 카운터\n"
           "교육방법: 사장님이 직접\n"
           "교육주제: 미성년자 출입 단속 및 신분증 확인 요령\n"
           "교육자: 직위 사장 / 성명 "
        + owner_name
        + "\n"
          "교육인원: 대상 1명 중 1명 참석\n"
          "\n"
          "1. 교육내용\n"
          "① 미성년자의 출입이 허용되는 시간은 09:00 ~ 22:00이다.\n"
          "② 청소년 보호법은 만 19세 미만인 사람을, 게임산업진흥에 관한 법률은 만 18세 미만인 사람 또는 "
          "고등학교에 재학 중인 사람을 청소년으로 정하며, 매장에서는 두 기준을 모두 적용한다.\n"
          "③ 신분증 확인은 21:50부터 시작하여 10시간 동안 실시하며, 미성년자에게는 21시 55분까지 퇴장하도록 "
          "안내한다.\n"
          "④ 회원 가입 정보는 믿지 아니하며, 신분증을 제시하지 못하는 손님은 미성년자로 본다.\n"
          "⑤ 22:00부터 09:00까지 입장하는 모든 손님의 신분증을 확인한다.\n"
          "⑥ 신분증은 반드시 직접 건네받아 손에 들고 확인한다.\n"
          "⑦ 신분증의 주민등록번호를 대조하여 위조 여부를 확인한다.\n"
          "⑧ 위조가 의심되거나 판단하기 어려운 때에는 즉시 관할 지구대(파출소)에 연락하여 도움을 "
          "요청한다.\n"
          "\n"
          "2. 책임\n"
          "22:00부터 09:00 사이에 근무자의 고의 또는 과실로 미성년자를 출입시켜 행정처분 및 과징금 등 손해가 "
          "발생한 때에는 사용자는 실제 손해액의 범위에서 배상을 청구할 수 있다. 그 금액은 근무자의 동의 "
          "없이 급여에서 공제하지 아니한다.\n"
          "\n"
          "위 교육 내용을 충분히 숙지하였으며 이를 성실히 지킬 것을 확인합니다.\n"
          "참석자: "
        + worker_name + " (인)";
}

std::string confirmation(const std::string& worker_name)
{
    // Built once and repeated after each of the three statements, so the three signature lines
    // carry identical wording.
    std::string signer = "근무자: " + worker_name;
    return "※ 3.3% 원천징수 세액은 본사가 전액 부담하며, 퇴직금을 지급할 때 이를 정산한다.\n"
           "※ 교육기간이 끝난 후 무단결근이 없는 경우 시급 10,400원을 적용한다.\n"
           "\n"
           "1. 본인은 근로계약서를 작성하였으며, 그 사본을 교부받았음을 확인합니다.\n"
        + signer
        + "\n"
          "2. 본인은 22:00 ~ 09:00이 미성년자의 출입이 제한되는 시간임을 확인합니다.\n"
        + signer
        + "\n"
          "3. 본인은 휴게시간을 자유롭게 이용할 수 있음을 확인하며, 불만 사항은 서면으로 제기합니다.\n"
        + signer;
}

std::string goods_agreement(const std::string& worker_name)
{
    // The same signer line follows each of the four clauses; the last one also gets the seal mark,
    // which closes the document.
    std::string signer = "근무자: " + worker_name;
    return "1. 근무 중 섭취하거나 사용한 매장 상품은 기록하며, 그 금액은 매월 근무자의 서면 동의를 받아 "
           "급여와 정산하거나 따로 지급받는다.\n"
        + signer
        + "\n"
          "2. 사전 합의와 증빙이 없는 상품의 무상 제공은 인정하지 아니한다.\n"
        + signer
        + "\n"
          "3. 근무 1회당 약 5,000원 상당의 식사를 매장 내에서 제공하며, 그 밖의 상품은 모두 유상으로 "
          "한다.\n"
        + signer
        + "\n"
          "4. 합의 없이 결근 당일 또는 전날에 결근을 통보한 때에는 무단결근으로 본다. 이 경우에도 이미 "
          "근로한 시간의 임금은 계약한 시급(최저임금 이상)으로 산정하여 정해진 임금 지급일에 전액 지급한다. "
          "경조사, 긴급한 사정 또는 질병으로 인한 결근은 이를 증명하는 서류를 제출하여야 한다.\n"
        + signer + " (인)";
}

std::string business_breach_special()
{
    // Takes no worker name and uses placeholders in its three signature lines.
    // normalize_contract_template can append this section to a template that already exists, and
    // the text it appends does not depend on which contract was passed in.
    return "1. 민법 제750조 불법행위에 따른 손해배상 책임\n"
           "고의 또는 과실로 인한 위법행위로 사용자에게 손해를 가한 자는 그 손해를 배상할 책임이 있다. "
           "(예: 고객 계정의 이용 시간을 임의로 조작하는 행위)\n"
           "근무자: {근로자명} (인)\n"
           "\n"
           "2. 형법 제356조 업무상횡령죄\n"
           "업무상 자기가 보관하는 타인의 재물을 횡령하거나 그 반환을 거부한 자는 10년 이하의 징역 또는 "
           "3천만원 이하의 벌금에 처한다. (예: 매장 상품을 임의로 제공하거나 고객의 이용 시간을 임의로 "
           "충전하는 행위)\n"
           "근무자: {근로자명} (인)\n"
           "\n"
           "3. 근로기준법 제20조\n"
           "사용자는 근로계약 불이행에 대한 위약금 또는 손해배상액을 예정하는 계약을 체결하지 못한다. "
           "다만, 실제로 발생한 손해에 대하여는 배상을 청구할 수 있고, 교육비 반환 약정은 합리적인 범위에서 "
           "유효하며, 근로자는 언제든지 자유롭게 퇴직할 수 있다.\n"
           "근무자: {근로자명} (인)";
}

std::string cctv_consent()
{
    // Two kinds of gap occur here. Names in braces are placeholders, while the underscored gaps
    // for camera count, location, hours and retention are plain text that no contract value is
    // tied to. Like the other built-in add-on, the body is the same for any contract.
    return "1. 설치·운영 목적과 적용 범위\n"
           "가. 사용자는 시설 안전, 화재 예방, 도난·분실 방지 및 고객과 근로자의 안전을 위하여 CCTV를 "
           "설치·운영한다.\n"
           "나. 카운터, 출입구, 매장 홀 등 불특정 다수가 출입하는 공개된 장소에 설치한다.\n"
           "다. 창고, 사무공간 등 공개되지 아니한 장소에는 보안상 필요한 경우에 한하여 그 장소에서 근무하는 "
           "근로자의 동의를 받아 설치한다.\n"
           "라. 화장실, 탈의실, 휴게실 등 개인의 사생활을 현저히 침해할 우려가 있는 장소는 촬영하지 "
           "아니한다.\n"
           "\n"
           "2. 촬영 및 보관 안내\n"
           "가. 설치 대수: ______대\n"
           "나. 설치 위치 및 촬영 범위: ______________________\n"
           "다. 촬영 시간: ______________________\n"
           "라. 보관 기간: 촬영일부터 ______일\n"
           "마. 보관 장소: ______________________\n"
           "바. 음성 녹음: 하지 않음\n"
           "사. 관리책임자: {사용자명}\n"
           "아. 연락처: {매장연락처}\n"
           "\n"
           "3. 개인영상정보 이용·관리\n"
           "가. 촬영된 영상정보는 설치 목적의 범위에서만 이용하며, 목적 외로 이용하거나 제3자에게 제공하지 "
           "아니한다.\n"
           "나. 영상정보는 관리책임자와 관리책임자가 지정한 사람만 열람할 수 있다.\n"
           "다. 수사기관의 요청 등 법령에 근거가 있는 경우에만 영상정보를 제공한다.\n"
           "라. 보관 기간이 지난 영상정보는 지체 없이 파기한다.\n"
           "\n"
           "4. 정보주체의 권리\n"
           "근로자는 자신이 촬영된 개인영상정보의 열람, 존재 확인 및 삭제를 요구할 수 있으며, 사용자는 "
           "정당한 사유가 없으면 지체 없이 필요한 조치를 한다.\n"
           "\n"
           "5. 동의 및 거부권 안내\n"
           "본인은 위 내용을 안내받았으며, 근무 중 CCTV 촬영과 개인영상정보의 이용에 동의합니다. 근로자는 이 "
           "동의를 거부하거나 언제든지 철회할 수 있으며, 동의를 거부하거나 철회하였다는 이유로 불이익을 받지 "
           "아니합니다.\n"
           "\n"
           "근로자: {근로자명}";
}

bool has_text_id(const Json& s)
{
    // Tests the type before looking up the key, then requires a non-empty string. The caller can
    // take a string reference to the id afterwards without another check.
    if (!s.is_object())
        return false;
    auto it = s.find("id");
    return it != s.end() && it->is_string() && !it->get_ref<const std::string&>().empty();
}

bool is_optional_id(const std::string& id)
{
    // The lambda compares a std::string with a C string, so the characters are compared and not
    // the pointers.
    return std::find_if(OPTIONAL_SECTION_IDS.begin(), OPTIONAL_SECTION_IDS.end(),
               [&](const char* known) { return id == known; })
        != OPTIONAL_SECTION_IDS.end();
}

Json* find_section_mut(Json& tmpl, const std::string& id)
{
    // Dropping const is legal because the document came in as a non-const reference; find_section
    // adds the const only for its own search. The pointer is null when no section matches. It
    // stops being usable once sections are added to the array or keys are added to the document.
    return const_cast<Json*>(find_section(tmpl, id));
}

}

std::string contract_final_date_text(const std::string& date)
{
    // sscanf must fill three numbers; otherwise the input comes back unchanged, so an empty date
    // yields empty text. Reading them as integers drops the leading zeros: "2026-03-05" gives
    // 2026, 3 and 5. Text after the day is ignored, so a timestamp starting with a date also
    // converts.
    int year = 0, month = 0, day = 0;
    if (std::sscanf(date.c_str(), "%d-%d-%d", &year, &month, &day) != 3)
        return date;
    return std::to_string(year) + " 년 " + std::to_string(month) + " 월 " + std::to_string(day) + " 일";
}

Json default_contract_template(const Json& contract, const std::string& generated_on)
{
    // These two names are written into the bodies of the work rules and three attachments. Once
    // such a template is stored, a later change of the record's names does not reach those texts,
    // unlike the sections built on placeholders.
    std::string worker = json_string_or_empty(contract, "worker_name");
    std::string owner = json_string_or_empty(contract, "owner_name");
    Json include = Json::object();
    // The five optional documents start switched off, so a new template shows the main contract
    // and the work rules until the owner opts in.
    for (const char* id : OPTIONAL_SECTION_IDS)
        include[id] = false;
    // Array order is document order. "contract-final" sits directly before "work-rules", and
    // normalize_contract_template restores a missing closing section at that same spot, so keep
    // the two in step. The ids passed to attachable() match OPTIONAL_SECTION_IDS, and the two with
    // upgrade eligibility match BUILTIN_ADDON_IDS.
    Json sections = Json::array({
        section("page1-parties", "근로계약서 - 당사자", page1_parties()),
        section("article-1", "제1조 계약의 목적 및 성실의무", article_1()),
        section("article-2", "제2조 고용형태 및 계약기간", article_2()),
        section("article-3", "제3조 근무장소 및 업무내용", article_3()),
        section("article-4", "제4조 근로일, 근로시간 및 휴게시간", article_4()),
        section("article-5", "제5조 임금, 지급방법 및 세액공제", article_5()),
        section("article-6", "제6조 주휴일, 휴일 및 휴가", article_6()),
        section("article-7", "제7조 수습기간 및 교육", article_7()),
        section("article-8", "제8조 매장 준수사항 및 금지행위", article_8()),
        section("article-9", "제9조 퇴직, 계약종료 및 금품청산", article_9()),
        section("article-10", "제10조 개인정보 및 비밀유지", article_10()),
        section("article-11", "제11조 기타 및 계약서 교부", article_11()),
        section("contract-final", "계약 체결 확인", contract_final(generated_on)),
        section("work-rules", "취업규칙", work_rules(worker)),
        attachable("minor-education", "미성년자 단속교육 일지", minor_education(worker, owner), false),
        attachable("confirmation", "확인서", confirmation(worker), false),
        attachable("goods-agreement", "상품제공 합의서", goods_agreement(worker), false),
        attachable("business-breach-special", "업무상 배임등 특약사항", business_breach_special(), true),
        attachable("cctv-consent", "CCTV 촬영 및 이용동의서", cctv_consent(), true),
    });
    // Both add-ons are already among the sections, so they are recorded as offered from the start.
    // If the owner deletes one from this template, a later upgrade finds its id in the list and
    // leaves it out.
    return Json {
        {"title", DEFAULT_TEMPLATE_TITLE},
        {"source", DEFAULT_TEMPLATE_SOURCE},
        {"builtinAddonsMigrated", Json::array({"business-breach-special", "cctv-consent"})},
        {"includeOptions", include},
        {"sections", sections},
    };
}

// Takes the document by value, so the caller's copy stays as it was. The steps depend on their
// order: the shape is settled first, sections are added next, and includeOptions comes last so
// that it also covers add-ons appended on the way. Running it again on its own result changes
// nothing.
Json normalize_contract_template(Json tmpl, const Json& contract, const std::string& generated_on, NormalizeOptions options)
{
    // 1. A document that is not a template at all starts over from the built-in default.
    if (!tmpl.is_object() || !tmpl.contains("sections") || !tmpl["sections"].is_array())
        tmpl = default_contract_template(contract, generated_on);
    // The members of a JSON object sit in one vector in key order, so adding a key to the
    // document moves every member: no reference to a member (the sections) outlives the step
    // that took it.

    // 2. The signing page needs its closing section; put it before the work rules.
    if (options.upgrade_defaults && !find_section(tmpl, "contract-final")) {
        // Unlike the add-ons, this section has no record of having been offered, so one the owner
        // deletes returns on the next pass with upgrades.
        Json& sections = tmpl["sections"];
        // A complete default is built just to take one section from it, which keeps the wording in
        // a single place. The lookup below can be dereferenced without a null check because the
        // built-in default contains "contract-final".
        Json builtin = default_contract_template(contract, generated_on);
        Json closing = *find_section(builtin, "contract-final");
        // Matches on the id, skipping elements that are not objects or have none.
        auto at = std::find_if(sections.begin(), sections.end(), [](const Json& s) {
            return s.is_object() && s.contains("id") && s["id"] == "work-rules";
        });
        // When there is no "work-rules" section the search returns end(), and inserting there
        // appends the closing section.
        sections.insert(at, closing);
    }

    // 3. Add-ons already offered once; an absent, empty or malformed list means none.
    std::set<std::string> migrated;
    // Entries that are not strings are dropped, and the set removes repeats. A stored list of
    // "cctv-consent", 3, "cctv-consent" leaves the single id "cctv-consent".
    if (tmpl.contains("builtinAddonsMigrated") && tmpl["builtinAddonsMigrated"].is_array())
        for (const Json& id : tmpl["builtinAddonsMigrated"])
            if (id.is_string())
                migrated.insert(id.get<std::string>());

    // 4. Offer each built-in add-on once. One the owner removed after it was offered stays away.
    if (options.upgrade_defaults) {
        // Kept in a local that outlives the loop, because `original` below refers into it. The
        // loop writes to `tmpl` and leaves `builtin` alone, so that reference stays valid.
        Json builtin = default_contract_template(contract, generated_on);
        for (const char* id : BUILTIN_ADDON_IDS) {
            // Each id in BUILTIN_ADDON_IDS needs a section with the same id in the built-in
            // default, since the result is dereferenced unchecked. Extend the two together.
            const Json& original = *find_section(builtin, id);
            if (Json* present = find_section_mut(tmpl, id)) {
                // Fills in the flag only where it is missing, so a value the owner's document
                // already holds, even false, is kept. Title and body are not touched either, which
                // preserves edited wording.
                if (!present->contains("optional"))
                    (*present)["optional"] = original["optional"];
                // This flag, in contrast, is overwritten, so it follows the built-in section
                // whatever the stored document says.
                if (json_truthy(original.value("upgradeEligible", Json(false))))
                    (*present)["upgradeEligible"] = true;
                // An add-on that is present counts as offered even if the list did not mention it.
                // Example: a template holds "cctv-consent" and an empty list; this pass records
                // the id, the owner then deletes the section, and the next pass finds it absent
                // but recorded and does not add it again.
                migrated.insert(id);
            } else if (!migrated.count(id)) {
                // Goes to the end of the document, after any sections the owner has arranged.
                tmpl["sections"].push_back(original);
                migrated.insert(id);
            }
        }
    }

    // 5. Sorted ascending, no repeats (std::set orders UTF-8 by code point). The document's keys
    // live in one vector: adding this key when it was missing moves every member, so `sections`
    // is looked up again afterwards instead of being used through the old reference.
    tmpl["builtinAddonsMigrated"] = Json(std::vector<std::string>(migrated.begin(), migrated.end()));

    // 6. One true/false per optional section; anything truthy the owner stored counts as true.
    Json old_include = tmpl.contains("includeOptions") && tmpl["includeOptions"].is_object() ? tmpl["includeOptions"]
                                                                                              : Json::object();
    // Built from scratch while walking the sections, so choices for sections that are gone
    // disappear. With old values "confirmation" true and "extra" true but no section "extra", the
    // result keeps just "confirmation".
    Json include = Json::object();
    for (const Json& s : tmpl["sections"]) {
        // A section without a usable id has no key to store a choice under. It stays in the
        // document and is merely left out of the options.
        if (!has_text_id(s))
            continue;
        const std::string& id = s["id"].get_ref<const std::string&>();
        // Two ways to qualify: the section's own flag, or an id from the fixed list. The second
        // covers documents stored without the flag and also applies when the flag is false.
        bool flagged = s.contains("optional") && json_truthy(s["optional"]);
        if (!flagged && !is_optional_id(id))
            continue;
        // A section with no earlier choice gets false, so a newly offered add-on is not included
        // until the owner selects it. Two sections sharing an id share one entry.
        include[id] = old_include.contains(id) && json_truthy(old_include[id]);
    }
    // Replaces the whole member, which is what drops leftover keys and turns a malformed
    // includeOptions into a proper object.
    tmpl["includeOptions"] = include;
    return tmpl;
}

Json template_without_contract(const Json& tmpl)
{
    // Works on a copy so the caller's document keeps its contract. Erasing by key is valid for an
    // object only; other values are returned as they came.
    Json copy = tmpl;
    if (copy.is_object())
        copy.erase("contract");
    return copy;
}

Json contract_map(const Json& contract)
{
    // A missing key, a null and a record that is not an object end the same way, as empty text.
    // Other values keep their type: a wage of 0 stays the number 0. The record from
    // preview_contract_record lacks tax_family_count, tax_child_count and tax_withholding_rate, so
    // those three become empty here.
    Json map = Json::object();
    for (const char* key : CONTRACT_MAP_KEYS) {
        if (contract.is_object() && contract.contains(key) && !contract[key].is_null())
            map[key] = contract[key];
        else
            map[key] = "";
    }
    return map;
}

Json attach_contract_to_template(const Json& tmpl, const Json& contract)
{
    // A document that is not an object is replaced by an empty one, giving a result that holds
    // nothing but the contract. An existing `contract` is overwritten, not merged.
    Json copy = tmpl.is_object() ? tmpl : Json::object();
    copy["contract"] = contract_map(contract);
    return copy;
}

bool is_template_document(const Json& tmpl)
{
    // Checks the shape and not the contents: an empty section list passes, as do sections without
    // id, title or body.
    if (!tmpl.is_object() || !tmpl.contains("sections") || !tmpl["sections"].is_array())
        return false;
    for (const Json& s : tmpl["sections"])
        if (!s.is_object())
            return false;
    return true;
}

const Json* find_section(const Json& tmpl, const std::string& id)
{
    // Malformed documents and malformed sections are skipped instead of raising an error, so this
    // can be called before normalisation. The returned pointer refers into the caller's document
    // and lives no longer than that section stays in place.
    if (!tmpl.is_object() || !tmpl.contains("sections") || !tmpl["sections"].is_array())
        return nullptr;
    for (const Json& s : tmpl["sections"])
        if (s.is_object() && s.contains("id") && s["id"].is_string() && s["id"].get_ref<const std::string&>() == id)
            return &s;
    return nullptr;
}

Json preview_contract_record(const Json& store, const Json& worker, const std::string& today)
{
    // Separates two cases. With no row at all the example text is returned; with a row whose value
    // is missing or null, the result is empty text. A null store thus previews "예시 매장", while a
    // real store without a name shows a blank instead of invented data.
    auto from = [](const Json& row, const char* key, const char* fallback) -> Json {
        if (!row.is_object())
            return fallback;
        auto it = row.find(key);
        return it == row.end() || it->is_null() ? Json("") : *it;
    };
    Json pattern = Json::object();
    // Days are keyed "0" to "6"; "0" to "4" are enabled, "5" and "6" are not. The disabled days
    // carry hours as well, so all seven entries have the same shape. The break from 12:00 to 13:00
    // agrees with break_minutes 60 below.
    for (int d = 0; d < 7; ++d)
        pattern[std::to_string(d)] = Json {{"enabled", d < 5}, {"start", "09:00"}, {"end", "18:00"},
            {"breakStart", "12:00"}, {"breakEnd", "13:00"}};
    // Read once because the example uses the store's name for the workplace as well.
    Json store_name = from(store, "store_name", "예시 매장");
    // With the start day counted, adding 364 days covers 365: a start of 2026-03-01 ends on
    // 2027-02-28. The signature fields are present but empty, so the preview appears as an
    // unsigned contract.
    return Json {
        {"title", "기본 근로계약서 미리보기"},
        {"store_name", store_name},
        {"business_no", from(store, "business_no", "000-00-00000")},
        {"owner_name", from(store, "owner_name", "대표자")},
        {"store_phone", from(store, "phone", "000-0000-0000")},
        {"store_address", from(store, "address", "사업장 주소")},
        {"business_type", from(store, "business_type", "서비스업")},
        {"business_item", from(store, "business_item", "매장 운영")},
        {"worker_name", from(worker, "name", "홍길동(예시)")},
        {"worker_phone", from(worker, "phone", "010-0000-0000")},
        {"resident_no", from(worker, "resident_no", "000000-0000000")},
        {"worker_address", from(worker, "address", "근로자 주소")},
        {"workplace", store_name},
        {"job", "매장 관리 및 고객 응대"},
        {"start_date", today},
        {"end_date", add_days(today, 364)},
        {"hourly_wage", 10320},
        {"pay_type", "monthly"},
        {"pay_day_type", "next_10"},
        {"pay_day_value", ""},
        {"weekly_holiday_pay_day", "6"},
        {"employment_type", "part_time"},
        {"tax_method", "earned_income"},
        {"break_type", "fixed_60"},
        {"break_minutes", 60},
        {"weekly_pattern", pattern},
        {"signatureSignedAt", ""},
        {"signatureSignerName", ""},
        {"signatureDataUrl", ""},
        {"signatureTargetData", Json::object()},
        {"ownerSignatureSignedAt", ""},
        {"ownerSignatureSignerName", ""},
        {"ownerSignatureDataUrl", ""},
    };
}

}
