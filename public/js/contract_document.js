// A contract's document as the worker reads it: the template's sections with the placeholders
// filled from the contract map (dates, won amounts, the weekly pattern as the work-days text,
// coded terms as their Korean labels), optional documents only while they are included, and the
// signature places marked. The owner's page, the signing pages and the print layout all draw
// documents with this one module; it depends on nothing but the table of facts, so any page can
// import it.
//
//   import { renderContractDocument } from './js/contract_document.js';
//   const { element, targets } = renderContractDocument(template);   // template.contract = the map
//   container.append(element);
//   // targets: [{ id: 'sign-1', sectionId, sectionTitle, context }, ...] in document order
//
// Signature places: every "(인)" and "서명, 인)" in a body, and every line that begins with
// "근무자:", "근로자:" or "참석자:" without such a mark, is one place. Places of the employer
// (the line's last party before the mark is "사용자" or "(갑)") show the owner's signature;
// all others are the worker's, numbered sign-1 … sign-N through the visible document. With
// `signatures`, the images of contract.signatureTargetData and contract.ownerSignatureDataUrl
// are drawn in place; without, empty places show their number.
import {
  minimumWageOf, WEEKDAYS, WEEKDAY_LETTERS, PAY_TYPES, PAY_DAYS, EMPLOYMENT_TYPES, TAX_METHODS, labelOf, breakTypeLabel,
} from './facts.js';

// Numbers as every other page writes them: 123-45-67891 and 010-2345-6789 (this module stands
// alone, so it keeps its own copy of the two rules). Anything else stays as it was typed.
function documentBusinessNo(value) {
  const d = value.replace(/\D/g, '');
  return d.length === 10 && /^[\d\s-]+$/.test(value) ? `${d.slice(0, 3)}-${d.slice(3, 5)}-${d.slice(5)}` : value;
}
function documentPhone(value) {
  const d = value.replace(/\D/g, '');
  if (!/^[\d\s()+-]+$/.test(value) || d.length < 8 || d.length > 11) return value;
  if (/^1[5-9]\d{6}$/.test(d)) return `${d.slice(0, 4)}-${d.slice(4)}`;
  if (d.startsWith('02')) return d.length === 9 ? `02-${d.slice(2, 5)}-${d.slice(5)}` : `02-${d.slice(2, 6)}-${d.slice(6)}`;
  if (!d.startsWith('0') || d.length < 10) return value;
  return d.length === 10 ? `${d.slice(0, 3)}-${d.slice(3, 6)}-${d.slice(6)}` : `${d.slice(0, 3)}-${d.slice(3, 7)}-${d.slice(7)}`;
}

// Section ids that are attachable documents whether or not they carry the optional flag.
export const OPTIONAL_SECTION_IDS = ['minor-education', 'confirmation', 'goods-agreement', 'business-breach-special', 'cctv-consent'];

// The placeholders the built-in default uses, with what each stands for (shown by editors).
export const PLACEHOLDERS = [
  ['매장명', '매장 이름'], ['사용자명', '대표자'], ['사업자등록번호', '사업자등록번호'], ['사업장주소', '사업장 주소'],
  ['매장연락처', '매장 전화번호'], ['근로자명', '근로자 이름'], ['주민외국인번호', '주민/외국인등록번호'],
  ['근로자연락처', '근로자 연락처'], ['근로자주소', '근로자 주소'], ['고용형태', '근로형태'], ['계약시작일', '계약 시작일'],
  ['계약종료일', '계약 종료일'], ['근무장소', '근무장소'], ['업무내용', '업무내용'], ['근무시간', '근로일과 근로시간'],
  ['휴게방식', '휴게방식'], ['휴게시간', '휴게시간'], ['시급', '시급'], ['지급방식', '임금 지급방식'], ['지급일', '임금 지급일'],
  ['세액공제방법', '세액공제 방법'], ['계약일', '계약일 (근로자가 서명한 날, 서명 전에는 계약서를 만든 날)'],
  ['최저임금연도', '계약 시작일이 속한 해'], ['최저임금', '그해 최저임금'],
];

// ---- the wording of contract terms -------------------------------------------------------------

const text = (value) => (value === null || value === undefined ? '' : String(value));

export function defaultPayDayType(payType) {
  if (payType === 'daily') return 'same_day';
  if (payType === 'weekly') return 'last_workday';
  return 'next_10';
}

export function payTypeLabel(payType) {
  return payType === 'daily' || payType === 'weekly' ? labelOf(PAY_TYPES, payType) : '월급';
}

export function payDayLabel(payType, payDayType, payDayValue) {
  const type = text(payType) || 'monthly';
  const day = text(payDayType) || defaultPayDayType(type);
  const value = text(payDayValue);
  if (day === 'custom' && type === 'weekly') return `차주 ${labelOf(WEEKDAYS, value) || '요일 미지정'}`;
  if (day === 'custom' && type !== 'daily') return `익월 ${value || '일자 미지정'}일`;
  return labelOf(PAY_DAYS[type] || PAY_DAYS.monthly, day) || '익월 10일';
}

export function employmentTypeLabel(value) {
  return labelOf(EMPLOYMENT_TYPES, text(value)) || '단시간 근로자';
}

export function taxMethodLabel(value) {
  return labelOf(TAX_METHODS, text(value)) || '근로소득 간이세액표 적용';
}

// The weekly pattern as the contract states it: "월요일 09:00~18:00, 휴게 60분, …".
export function contractWorkDays(pattern) {
  let days = pattern;
  if (typeof days === 'string') {
    try {
      days = JSON.parse(days);
    } catch {
      days = {};
    }
  }
  if (!days || typeof days !== 'object') days = {};
  const parts = [];
  for (let i = 0; i < 7; i++) {
    const day = days[String(i)];
    if (!day || typeof day !== 'object' || !day.enabled) continue;
    let part = `${WEEKDAY_LETTERS[i]}요일 ${text(day.start)}~${text(day.end)}, 휴게 ${day.breakMinutes ?? 0}분`;
    if (day.breakStartMinute && day.breakEndMinute) part += ` (매시간 ${day.breakStartMinute}분~${day.breakEndMinute}분)`;
    parts.push(part);
  }
  return parts.length ? parts.join(', ') : '계약서에 별도 기재';
}

// "2026-03-05" -> "2026년 3월 5일"; other text as it is.
export function documentDate(value) {
  const match = /^(\d{4})-(\d{2})-(\d{2})/.exec(text(value));
  return match ? `${Number(match[1])}년 ${Number(match[2])}월 ${Number(match[3])}일` : text(value);
}

// 10320 -> "10,320원"; an empty or unreadable amount gives ''.
export function documentWon(value) {
  if (value === null || value === undefined || value === '') return '';
  const n = Number(value);
  return Number.isFinite(n) ? `${new Intl.NumberFormat('ko-KR').format(n)}원` : text(value);
}

// The break rule as the document states it, agreeing with the per-day breaks the schedule and pay
// use: each working day's break (the contract's break where a day has none), said once when all
// days are alike, and how it is taken (in one block, or some minutes in every hour).
export function breakSentence(contract = {}) {
  const c = contract || {};
  let days = c.weekly_pattern;
  if (typeof days === 'string') {
    try { days = JSON.parse(days); } catch { days = {}; }
  }
  if (!days || typeof days !== 'object') days = {};
  const fallback = Number(c.break_minutes) || 0;
  const worked = [];
  for (let i = 0; i < 7; i++) {
    const day = days[String(i)];
    if (!day || typeof day !== 'object' || !day.enabled) continue;
    const minutes = day.breakMinutes === undefined || day.breakMinutes === null || day.breakMinutes === ''
      ? fallback : Number(day.breakMinutes) || 0;
    worked.push({ letter: WEEKDAY_LETTERS[i], minutes });
  }
  const code = text(c.break_type) || 'hourly_10';
  const hourly = /^(hourly_10|custom_hourly_\d{1,4})$/.test(code);
  const how = hourly ? `근로시간 중 ${breakTypeLabel(code).replace(/ 차감$/, '')}씩 나누어 부여` : '한 번에 부여';
  if (!worked.length) return fallback ? `${fallback}분 (${how})` : breakTypeLabel(code);
  const same = worked.every((d) => d.minutes === worked[0].minutes);
  if (same) return worked[0].minutes ? `근무일마다 ${worked[0].minutes}분 (${how})` : '없음';
  return `${worked.map((d) => `${d.letter} ${d.minutes}분`).join(', ')} (${how})`;
}

// The contract's date in the closing section: the day the worker signed, or before signing the
// day the contract's document was made (frozen), or its start date.
function contractDate(c, template) {
  const made = text(c.signatureSignedAt) || text(template?.contractTemplateFrozenAt) || text(c.start_date);
  return documentDate(made.slice(0, 10));
}

// The text of every placeholder for one contract map (and its template, for the contract date).
export function placeholderValues(contract = {}, template = null) {
  const c = contract || {};
  const minutes = c.break_minutes === '' || c.break_minutes === null || c.break_minutes === undefined ? '' : `${c.break_minutes}분`;
  const startYear = Number(text(c.start_date).slice(0, 4)) || new Date().getFullYear();
  const minimum = minimumWageOf(startYear);
  return {
    계약일: contractDate(c, template),
    최저임금연도: String(minimum.year),
    최저임금: documentWon(minimum.wage),
    휴게: breakSentence(c),
    매장명: text(c.store_name),
    사용자명: text(c.owner_name),
    사업자등록번호: documentBusinessNo(text(c.business_no)),
    사업장주소: text(c.store_address),
    매장연락처: documentPhone(text(c.store_phone)),
    근로자명: text(c.worker_name),
    주민외국인번호: text(c.resident_no),
    근로자연락처: documentPhone(text(c.worker_phone)),
    근로자주소: text(c.worker_address),
    고용형태: employmentTypeLabel(c.employment_type),
    계약시작일: documentDate(c.start_date),
    계약종료일: c.end_date ? documentDate(c.end_date) : '기간의 정함 없음',
    근무장소: text(c.workplace),
    업무내용: text(c.job),
    근무시간: contractWorkDays(c.weekly_pattern),
    휴게방식: breakTypeLabel(c.break_type),
    휴게시간: minutes,
    시급: documentWon(c.hourly_wage),
    지급방식: payTypeLabel(c.pay_type),
    지급일: payDayLabel(c.pay_type, c.pay_day_type, c.pay_day_value),
    세액공제방법: taxMethodLabel(c.tax_method),
  };
}

const PLACEHOLDER = /\{([^{}\n]+)\}/g;

// The default's break line names the rule and the contract's break minutes side by side, which
// can disagree with the per-day breaks; it reads as the one break sentence instead.
const BREAK_PAIR = /\{휴게방식\}, 기본 휴게 \{휴게시간\}/g;

function withBreakSentence(body) {
  return text(body).replace(BREAK_PAIR, '{휴게}');
}

// A text with its known placeholders filled; unknown ones stay as written.
export function fillPlaceholders(body, contract, template = null) {
  const values = placeholderValues(contract, template);
  return withBreakSentence(body).replace(PLACEHOLDER, (whole, name) => (name in values ? values[name] : whole));
}

// ---- sections ------------------------------------------------------------------------------------

function truthy(value) {
  if (Array.isArray(value)) return value.length > 0;
  if (value && typeof value === 'object') return Object.keys(value).length > 0;
  return Boolean(value);
}

export function isOptionalSection(section) {
  return Boolean(section) && (truthy(section.optional) || OPTIONAL_SECTION_IDS.includes(section.id));
}

export function isIncluded(template, id) {
  const options = template && typeof template.includeOptions === 'object' ? template.includeOptions : {};
  return Boolean(options) && truthy(options[id]);
}

// The sections that are part of the document: every section that is not an attachable document,
// and attachable ones only while included.
export function visibleSections(template) {
  const sections = Array.isArray(template?.sections) ? template.sections : [];
  return sections.filter((s) => s && typeof s === 'object' && (!isOptionalSection(s) || (s.id && isIncluded(template, s.id))));
}

// ---- drawing -------------------------------------------------------------------------------------

function el(tag, className, ...children) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  for (const child of children) {
    if (child === null || child === undefined) continue;
    node.append(child instanceof Node ? child : String(child));
  }
  return node;
}

const MARK = /\{([^{}\n]+)\}|\(인\)|서명, 인\)/g;
const SIGNER_LINE = /^\s*(근무자|근로자|참석자)\s*:/;

function signerOf(before) {
  const owner = Math.max(before.lastIndexOf('사용자'), before.lastIndexOf('(갑)'));
  const worker = Math.max(before.lastIndexOf('근로자'), before.lastIndexOf('근무자'), before.lastIndexOf('참석자'),
    before.lastIndexOf('(을)'), before.lastIndexOf('성명'));
  return owner > worker ? 'owner' : 'worker';
}

function image(src, alt) {
  const img = document.createElement('img');
  img.src = src;
  img.alt = alt;
  return img;
}

export function renderContractDocument(template, options = {}) {
  const contract = options.contract || template?.contract || {};
  const showSignatures = options.signatures !== false;
  const values = placeholderValues(contract, template);
  const workerImages = contract.signatureTargetData && typeof contract.signatureTargetData === 'object'
    ? contract.signatureTargetData : {};
  const targets = [];

  function spot(signer, section, context) {
    if (signer === 'owner') {
      const box = el('span', 'signature-spot signature-owner');
      box.dataset.signer = 'owner';
      if (showSignatures && contract.ownerSignatureDataUrl) box.append(image(contract.ownerSignatureDataUrl, '사용자 서명'));
      else box.append(el('span', 'signature-label', '사용자 서명'));
      return box;
    }
    const id = `sign-${targets.length + 1}`;
    targets.push({ id, sectionId: section.id || '', sectionTitle: text(section.title), context });
    const box = el('span', 'signature-spot signature-worker');
    box.dataset.signer = 'worker';
    box.dataset.target = id;
    if (showSignatures && workerImages[id]) box.append(image(workerImages[id], `근로자 서명 ${targets.length}`));
    else box.append(el('span', 'signature-label', `서명 ${targets.length}`));
    return box;
  }

  function line(given, section) {
    const raw = withBreakSentence(given);
    const p = el('p', 'doc-line');
    const context = fillPlaceholders(raw, contract, template);
    let at = 0;
    let marked = false;
    for (const match of raw.matchAll(MARK)) {
      if (match.index > at) p.append(raw.slice(at, match.index));
      at = match.index + match[0].length;
      if (match[1] !== undefined) {
        if (match[1] in values) {
          const value = values[match[1]];
          const span = el('span', value ? 'doc-value' : 'doc-value doc-blank', value);
          span.dataset.placeholder = match[1];
          p.append(span);
        } else {
          p.append(match[0]);
        }
        continue;
      }
      p.append(match[0]);
      p.append(spot(signerOf(raw.slice(0, match.index)), section, context));
      marked = true;
    }
    if (at < raw.length) p.append(raw.slice(at));
    if (!marked && SIGNER_LINE.test(raw)) p.append(spot('worker', section, context));
    return p;
  }

  const article = el('article', 'contract-document');
  article.append(el('h2', 'doc-title', fillPlaceholders(template?.title || '근로계약서', contract, template)));
  for (const section of visibleSections(template)) {
    const part = el('section', isOptionalSection(section) ? 'doc-section doc-attachment' : 'doc-section');
    if (section.id) part.dataset.sectionId = section.id;
    part.append(el('h3', 'doc-section-title', fillPlaceholders(section.title, contract, template)));
    for (const raw of text(section.body).split('\n')) {
      part.append(raw.trim() ? line(raw, section) : el('div', 'doc-gap'));
    }
    article.append(part);
  }
  return { element: article, targets };
}
