// The main view: lays out the system view (sys.js), prepares the
// information box (infobox.js), reloads the hidden data frame for the
// model's changes and the state of a running request, and applies what the
// data frame hands back.
var kRequestPollMs = 1000;  // while a request runs
var gPollTimer = null;
var gReloading = false;
var gPostOnItsWay = false;  // a form posted into the data frame, its answer not yet loaded
var gPollDue = false;       // a poll held back meanwhile
var gPageBeforePost = null; // the data frame's page when the last post left
var gConfigChanged = false; // a change of the configuration, the view not yet built anew

function Init() {
  var init = document.getElementById('initBox');
  if (init) init.style.display = 'none';
  SizeButtons();
  SysInit();
  InfoBoxInit();
  WizInit();
  InfoBoxResult();
  SchedulePoll(gStdPollFreq);
}

function SchedulePoll(ms) {
  if (gPollTimer) clearTimeout(gPollTimer);
  gPollDue = false;
  gPollTimer = setTimeout(Poll, ms > 0 ? ms : 30000);
}

function Poll() {
  gPollTimer = null;
  if (gPostOnItsWay) {
    gPollDue = true;
    return;
  }
  gPollDue = false;
  var data = top.frames['dataFrame'];
  if (data && !gReloading) data.location.replace(AppUrl() + '?frame=data');
}

// A form is being posted into the data frame (basic.js tells of every
// one): no poll reloads the frame until it has loaded the post's answer, or
// failed to. The page in the frame now is kept, so that its own load,
// should it end meanwhile, is not taken for the answer. It is told by its
// document, not by a mark on its window: the frame's first, blank page
// hands its window on to the page that replaces it. A failed load leaves
// an error page whose document this page may not read (null).
function HoldPolls() {
  var frame = top.document.getElementsByName('dataFrame')[0];
  if (!frame) return;
  gPageBeforePost = frame.contentDocument;
  if (gPostOnItsWay) return;
  gPostOnItsWay = true;
  var loaded = function () {
    var page = frame.contentDocument;
    if (page && page === gPageBeforePost) return;
    frame.removeEventListener('load', loaded);
    gPostOnItsWay = false;
    gPageBeforePost = null;
    if (gPollDue) Poll();
  };
  frame.addEventListener('load', loaded);
  window.addEventListener('unload', function () { frame.removeEventListener('load', loaded); });
}

// The records of one answer of the data frame, in their order.
function KestData(records) {
  var next = gStdPollFreq;
  var changed = false;
  for (var i = 0; i < records.length; i++) {
    var r = records[i];
    switch (r[0]) {
      case 'status':
        SysStatus(r);
        break;
      case 'propfield':
      case 'propvis':
      case 'tempval':
        DetailField(r);
        break;
      case 'configchg':
        // Applied after the request's state, which the same answer may
        // carry after it.
        changed = true;
        break;
      case 'request':
        // A wizard shows the refusal of its own request.
        if (WizRequestState(r[1], r.length > 2 ? r[2] : '')) break;
        if (r[1] == 'accepted' || r[1] == 'pending') {
          InfoBoxWorking();
          next = kRequestPollMs;
        } else {
          InfoBoxOutcome(r[1], r.length > 2 ? r[2] : '');
        }
        break;
    }
  }
  if (changed) ConfigChanged();
  if (!gReloading) SchedulePoll(next);
}

// The view is built anew for a change of the configuration, but not while
// the information box shows a request's final answer: the reload would
// take it away unread. Closing the box builds the view then.
function ConfigChanged() {
  gConfigChanged = true;
  if (!InfoBoxShowsAnswer()) ReloadView('');
}

// The information box was closed.
function InfoBoxClosed() {
  if (gConfigChanged) ReloadView('');
}

// Fields of the open property tab, which the detail pane's own script
// fills when it has one.
function DetailField(r) {
  var detail = window.frames['detFrame'];
  if (detail && detail.DetailField) detail.DetailField(r);
}

// The main view again, rebuilt from the service, with the view state of
// its controllers.
function ReloadView(msg) {
  if (gReloading) return;
  gReloading = true;
  var query = '?frame=main&ui=' + SysViewState();
  if (msg) query += '&msg=' + msg;
  window.location.replace(AppUrl() + query);
}
