// One contract's electronic signing (#/signing/<contractId>): the employer's signature the
// document carries (or where to register it), sending the worker a signing request with its
// QR code and link, every request's state and evidence with its signed PDF, adding add-on
// documents (a document upgrade) and sending that request again, and the change confirmations of
// the contract's revisions.
import { h, fill, notice, showError, withBusy, formatDateTime, formatDate, confirmDialog, badge } from '../ui.js';
import { signingLinkPanel, ensureSigningStyles } from '../signing_link_panel.js';

const STATUS = {
  pending: ['서명 대기', 'badge-muted'],
  awaiting_pdf: ['PDF 수령 대기', 'badge-warn'],
  signed: ['서명 완료', 'badge-ok'],
  superseded: ['새 요청으로 대체', 'badge-muted'],
};

const path = (id, rest = '') => `/api/contracts/${encodeURIComponent(id)}${rest}`;

function evidenceList(e) {
  if (!e) return null;
  return h('dl', { class: 'evidence-list small' },
    h('dt', {}, '서명자'), h('dd', {}, e.signerName || '—'),
    h('dt', {}, '제출'), h('dd', {}, e.submittedAt ? formatDateTime(e.submittedAt) : '—'),
    e.signedAt !== undefined && [h('dt', {}, '완료'), h('dd', {}, e.signedAt ? formatDateTime(e.signedAt) : '—')],
    e.documentReceivedAt && [h('dt', {}, 'PDF 수령'), h('dd', {}, formatDateTime(e.documentReceivedAt))],
    h('dt', {}, '접속 주소'), h('dd', {}, e.remoteAddr || '—'),
    h('dt', {}, '브라우저'), h('dd', { class: 'wrap-anywhere' }, e.userAgent || '—'),
    h('dt', {}, '문서 해시'), h('dd', { class: 'wrap-anywhere mono' }, e.contentHash || '—'));
}

function requestCard(r) {
  const worker = r.signerRole === 'worker';
  return h('article', { class: 'card request-card', dataset: { request: r.id, status: r.status } },
    h('header', { class: 'request-head' },
      h('strong', {}, worker ? '근로자 서명' : '사장님 서명 (이 계약서만)'),
      badge(STATUS[r.status] || [r.status, 'badge-muted']),
      r.expired && r.status === 'pending' && badge(['기한 지남', 'badge-danger'])),
    h('p', { class: 'small muted' },
      `요청 ${formatDateTime(r.createdAt)} · 기한 ${formatDateTime(r.expiresAt)}`,
      r.signedAt ? ` · 완료 ${formatDateTime(r.signedAt)}` : ''),
    r.evidence ? h('details', {}, h('summary', {}, '서명 증빙 보기'), evidenceList(r.evidence)) : null,
    h('div', { class: 'actions' },
      r.signingUrl && h('a', { class: 'button-link', href: r.signingUrl, target: '_blank', rel: 'noopener' }, '서명 링크 열기'),
      r.pdfUrl && h('a', { class: 'button-link', href: r.pdfUrl, target: '_blank', rel: 'noopener' }, '서명된 PDF')));
}

// A link panel to show again after the screen is drawn anew (a document upgrade changes the
// contract's document, so everything on the screen is read again).
let carried = null;

export default {
  id: 'signing',
  title: '전자서명',
  nav: false,

  async render(view, ctx) {
    ensureSigningStyles();
    const contractId = ctx.params[0];
    if (!contractId) {
      ctx.go('contracts');
      return;
    }
    const box = notice();
    const linkArea = h('div', { class: 'link-area' });
    const [template, requests, upgrades, revisions] = await Promise.all([
      ctx.api.get(path(contractId, '/template')),
      ctx.api.get(path(contractId, '/signature-requests')),
      ctx.api.get(path(contractId, '/document-upgrades')),
      ctx.api.get(path(contractId, '/revisions')),
    ]);
    const c = template.contract || {};
    const hasOwner = Boolean(c.ownerSignatureDataUrl);

    function show(panel) {
      fill(linkArea, panel);
      linkArea.scrollIntoView({ block: 'nearest' });
    }

    // ---- the employer's signature ----
    const ownerOnce = h('button', { type: 'button', class: 'secondary' }, '이 계약서에만 서명하기');
    ownerOnce.addEventListener('click', async () => {
      try {
        const answer = await withBusy(ownerOnce, () => ctx.api.post(path(contractId, '/owner-signature-request')));
        show(signingLinkPanel({ title: '이 계약서의 사장님 서명', answer, openHere: true,
          note: '사장님 휴대폰으로 QR 코드를 찍거나 이 기기에서 열어 서명하세요. 서명한 뒤 이 화면을 새로 고치면 근로자에게 서명 요청을 보낼 수 있습니다.' }));
      } catch (error) {
        showError(box, error);
      }
    });
    const ownerCard = h('div', { class: 'card owner-signature' },
      h('h2', {}, '사장님 서명'),
      hasOwner
        ? h('div', { class: 'owner-signature-row' },
          h('img', { class: 'owner-signature-image', src: c.ownerSignatureDataUrl, alt: '등록된 사장님 서명' }),
          h('p', { class: 'small' }, `${c.ownerSignatureSignerName || ''} · ${formatDateTime(c.ownerSignatureSignedAt)}`,
            h('br', {}), h('span', { class: 'muted' }, '이 서명이 계약서의 사용자 서명란에 들어갑니다.')))
        : [h('p', { class: 'notice notice-warning' }, '사장님 서명이 없어 근로자에게 서명 요청을 보낼 수 없습니다. 매장관리에서 한 번 등록하면 이 매장의 모든 계약서에 적용됩니다.'),
          h('div', { class: 'actions' },
            h('a', { class: 'button-link primary', href: `#/stores?store=${encodeURIComponent(ctx.storeId || '')}` }, '매장관리에서 사장님 서명 등록'),
            ownerOnce)]);

    // ---- the worker's signature ----
    const send = h('button', { type: 'button', class: 'primary send-request', disabled: !hasOwner }, '근로자에게 서명 요청 보내기');
    let shownRequests = requests;
    send.addEventListener('click', async () => {
      // A signed contract: a new request starts the signing over, so the owner says yes first.
      const signedBefore = shownRequests.some((r) => r.signerRole === 'worker' && ['signed', 'awaiting_pdf'].includes(r.status));
      if (signedBefore && !(await confirmDialog({
        title: '이미 서명한 계약서',
        message: `${c.worker_name || '근로자'}님이 이미 서명한 계약서입니다. 새 서명 요청을 보내면 근로자가 새로 서명해야 하고, `
          + '그때까지 이 계약은 서명 대기로 표시됩니다. 이전 서명과 서명된 PDF는 기록으로 그대로 남습니다. 새 요청을 보낼까요?',
        confirmText: '새 서명 요청 보내기',
        cancelText: '보내지 않기',
      }))) return;
      try {
        const answer = await withBusy(send, () => ctx.api.post(path(contractId, '/signature-request')));
        show(signingLinkPanel({ title: `${c.worker_name || '근로자'}님 근로계약서 서명 링크`, answer,
          note: '근로자 휴대폰 카메라로 QR 코드를 찍게 하거나 링크를 문자·메신저로 보내세요. 근로자가 서명하고 PDF를 받으면 서명 완료가 됩니다.' }));
        drawRequests(await ctx.api.get(path(contractId, '/signature-requests')));
      } catch (error) {
        showError(box, error);
      }
    });
    const requestList = h('div', { class: 'request-list' });
    const drawRequests = (rows) => (shownRequests = rows) && fill(requestList,
      rows.length ? rows.map(requestCard) : h('p', { class: 'muted' }, '아직 보낸 서명 요청이 없습니다.'));
    drawRequests(requests);

    // ---- document upgrades ----
    const available = upgrades.available || [];
    const latest = upgrades.latestUpgrade;
    const checks = available.map((d) => h('label', { class: 'upgrade-choice' },
      h('input', { type: 'checkbox', value: d.id }), h('span', {}, h('strong', {}, d.title), h('span', { class: 'muted small' }, d.description))));
    const upgrade = h('button', { type: 'button', class: 'secondary', disabled: !available.length }, '선택한 문서 추가하고 서명 요청');
    upgrade.addEventListener('click', async () => {
      const documentIds = checks.map((l) => l.querySelector('input')).filter((i) => i.checked).map((i) => i.value);
      try {
        const answer = await withBusy(upgrade, () => ctx.api.post(path(contractId, '/document-upgrades'), { documentIds }));
        carried = { contractId, panel: signingLinkPanel({ title: '추가문서 서명 링크', answer,
          note: `${answer.documents.map((d) => d.title).join(', ')} 문서를 추가했습니다. 근로자가 추가된 문서를 포함한 계약서에 다시 서명합니다.` }) };
        await ctx.refresh();
      } catch (error) {
        showError(box, error);
      }
    });
    const resend = h('button', { type: 'button', class: 'secondary' }, '추가문서 서명 요청 다시 보내기');
    resend.addEventListener('click', async () => {
      try {
        const answer = await withBusy(resend, () => ctx.api.post(path(contractId, '/document-upgrades/signature-request')));
        show(signingLinkPanel({ title: '추가문서 서명 링크 (다시 보냄)', answer, note: '이전 링크는 더 이상 쓰지 않습니다.' }));
        drawRequests(await ctx.api.get(path(contractId, '/signature-requests')));
      } catch (error) {
        showError(box, error);
      }
    });
    const upgradeCard = h('div', { class: 'card upgrade-card' },
      h('h2', {}, '추가문서'),
      available.length
        ? [h('div', { class: 'upgrade-choices' }, checks), h('div', { class: 'actions' }, upgrade)]
        : h('p', { class: 'muted' }, '추가할 수 있는 문서가 없습니다.'),
      latest && h('div', { class: 'upgrade-latest' },
        h('p', { class: 'small' }, `최근 추가 ${formatDateTime(latest.upgradedAt)} · ${(latest.documents || []).map((d) => d.title).join(', ')} · `,
          badge(STATUS[latest.signatureStatus] || [latest.signatureStatus || '—', 'badge-muted'])),
        latest.signatureStatus !== 'signed' && h('div', { class: 'actions' }, resend)));

    // ---- revisions ----
    const pendingRevisions = revisions.filter((r) => r.confirmation_status !== 'signed');
    const revisionCard = revisions.length > 0 && h('div', { class: 'card revision-signing' },
      h('h2', {}, '변경 확인 서명'),
      h('ul', { class: 'revision-sign-list' }, revisions.map((r) => {
        const button = h('button', { type: 'button', class: 'small secondary' }, '확인 서명 요청');
        button.addEventListener('click', async () => {
          try {
            const answer = await withBusy(button, () => ctx.api.post(`/api/contract-revisions/${encodeURIComponent(r.id)}/signature-request`));
            show(signingLinkPanel({ title: `${answer.revisionNo}차 변경확인서 서명 링크`, answer,
              note: '근로자가 바뀐 계약 조건을 확인하고 서명합니다. 새 링크를 만들면 이전 링크는 쓸 수 없습니다.' }));
          } catch (error) {
            showError(box, error);
          }
        });
        return h('li', {},
          h('div', {}, h('strong', {}, `${r.revision_no}차 변경`), ` · 적용일 ${formatDate(r.effective_date)} `,
            r.confirmation_status === 'signed' ? badge(['확인 서명 완료', 'badge-ok']) : badge(['확인 서명 대기', 'badge-warn']),
            h('div', { class: 'small muted' }, r.change_reason || '')),
          r.confirmation_status !== 'signed' && button);
      })),
      pendingRevisions.length > 0 && h('p', { class: 'small muted' }, '근로자에게 변경 확인 서명을 받아 주세요.'));

    fill(view,
      h('div', { class: 'screen-head' },
        h('h1', {}, '전자서명 ', h('small', { class: 'muted' }, `${c.worker_name || ''} · ${c.title || ''}`)),
        h('div', { class: 'actions head-actions' },
          h('button', { type: 'button', class: 'secondary', onclick: () => ctx.go('documents', contractId) }, '계약서 보기'),
          h('button', { type: 'button', class: 'secondary', onclick: () => ctx.go('contracts') }, '계약 목록'))),
      box,
      ownerCard,
      h('div', { class: 'card worker-signing' },
        h('h2', {}, '근로자 서명'),
        h('p', { class: 'small muted' }, '요청을 보내는 순간의 계약서가 그대로 근로자에게 전달됩니다. 유효기간은 7일입니다.'),
        h('div', { class: 'actions' }, send)),
      linkArea,
      h('h2', { class: 'section-title' }, '서명 요청 내역'),
      requestList,
      upgradeCard,
      revisionCard);
    if (carried && carried.contractId === contractId) fill(linkArea, carried.panel);
    carried = null;
  },
};
