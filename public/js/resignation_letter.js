// A resignation letter as a document, from its public view (the owner's dialog and the
// acceptance page show the same): who resigns from which store on which date, the statement,
// reason and handover notes, the contracts that end on the date, and both signatures.
import { h, formatDate, formatDateTime } from './ui.js';

export const LETTER_STATUS = {
  owner_pending: '사장님 수리 대기',
  pending: '사장님 수리 대기',
  approved: '수리됨 · 퇴직 예정',
  processed: '퇴직 처리됨',
  returned: '반려됨',
  cancelled: '근로자가 제출 취소',
};

function signatureBox(role, name, at, image) {
  return h('div', { class: 'letter-signature' },
    h('div', { class: 'small muted' }, role),
    h('strong', {}, name || '—'),
    at && h('div', { class: 'small' }, formatDateTime(at)),
    image ? h('img', { src: image, alt: `${role} 서명` }) : h('div', { class: 'small muted' }, '서명 전'));
}

export function letterDocument(view) {
  const contracts = view.contracts || [];
  return h('article', { class: 'card letter-document', 'aria-label': '사직서' },
    h('h2', { class: 'letter-title' }, '사직서'), // the page around it holds the h1
    h('dl', { class: 'letter-facts' },
      h('dt', {}, '사업장'), h('dd', {}, view.store?.storeName || '—'),
      h('dt', {}, '대표자'), h('dd', {}, view.store?.ownerName || '—'),
      h('dt', {}, '근로자'), h('dd', {}, view.worker?.name || '—'),
      h('dt', {}, '퇴직일'), h('dd', {}, formatDate(view.retirementDate)),
      h('dt', {}, '사직 사유'), h('dd', {}, view.reason || '—'),
      h('dt', {}, '인수인계'), h('dd', {}, view.handoverNotes || '—'),
      h('dt', {}, '제출'), h('dd', {}, formatDateTime(view.workerSignedAt || view.createdAt))),
    h('p', { class: 'letter-statement' }, view.workerStatement),
    contracts.length > 0 && h('div', {},
      h('div', { class: 'small muted' }, '퇴직일에 끝나는 근로계약 (퇴직일 뒤에 시작하는 계약은 그대로 둡니다)'),
      h('ul', { class: 'letter-contracts' }, contracts.map((c) => h('li', {},
        `${c.store_name || ''} · ${c.title || '근로계약'} (${formatDate(c.start_date)} ~ ${c.end_date ? formatDate(c.end_date) : '기간 정함 없음'})`)))),
    h('div', { class: 'letter-signatures' },
      signatureBox('근로자', view.workerSignerName, view.workerSignedAt, view.workerSignatureDataUrl),
      signatureBox('대표자 (수리)', view.signerName, view.signedAt, view.ownerSignatureDataUrl)));
}
