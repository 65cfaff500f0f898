// The information box: the progress and the outcome of a configuration
// request in a framed panel over a grayed page, with a Close and a Reload
// button. The server writes every block and text of the box hidden, in a
// fixed order; this script finds them by position.
//
// Text area: eight message blocks (1 working, 2 progress with the elapsed
// time, 3-5 red, 6 plain, 7 the closing hint, 8 the note), then six groups
// of texts, one per kind of request (create, delete, spares, change, tasks,
// any other), each with a list of explanations and a list of step titles:
// the operation, accepted, running, done, failed. After the text area the
// answers to a refused and to a failed request.
var kBoxLeft = 180, kBoxTop = 60;   // pixels, in the main view
var kBoxWidth = 380;                // the frame, around the 348-pixel text area
var kTextLeft = 16, kTextTop = 12;
var kSlowSeconds = 30;              // after this, say that it takes long
var gInfo = null;

function InfoTexts(list) {
  var texts = [];
  var items = Elements(list);
  for (var i = 0; i < items.length; i++) texts.push(items[i].innerHTML);
  return texts;
}

function InfoBoxInit() {
  var div = document.getElementById('infoBoxDiv');
  var box = document.getElementById('infoBox');
  var content = document.getElementById('infoBoxContent');
  if (!div || !box || !content) return;
  var area = content.children[0];
  var groups = [];
  for (var g = 1; g <= 6; g++) {
    groups.push({ notes: InfoTexts(area.children[g].children[0]), steps: InfoTexts(area.children[g].children[1]) });
  }
  var tail = InfoTexts(content.children[1]);
  var buttons = Elements(box.children[2]);
  gInfo = {
    div: div, box: box, covers: [div.children[0], div.children[1]], frame: box.children[0],
    content: content, blocks: Elements(area.children[0]), groups: groups, refused: tail[0], failed: tail[1],
    buttons: buttons, started: 0, timer: null, shown: false,
    eClose: function () { InfoBoxHide(); InfoBoxClosed(); return false; },
    eReload: function () { InfoBoxHide(); ReloadView(''); return false; }
  };
  for (var i = 0; i < buttons.length; i++) {
    SizeButton(buttons[i]);
    var topLayer = buttons[i].querySelector('.btnTopS');
    if (topLayer) topLayer.myBox = gInfo;
  }
  box.style.left = kBoxLeft + 'px';
  box.style.top = kBoxTop + 'px';
  content.style.left = kTextLeft + 'px';
  content.style.top = kTextTop + 'px';
}

// The group of texts of the request the browser posted last; a detail tab
// that posted it may have given its own steps.
function InfoGroup() {
  var kinds = { createArray: 0, deleteLogicals: 1, manageSpare: 2, modifyLogical: 3, taskReq: 4 };
  var type = top.kestRequestType;
  var own = top.kestRequestSteps;
  if (own && own.type == type) return { notes: [], steps: own.steps };
  var g = type in kinds ? kinds[type] : 5;
  return gInfo.groups[g];
}

function InfoBlock(n) { return gInfo.blocks[n - 1]; }

// Shows the given blocks, hides the others, and sizes the frame.
function InfoBoxShow(blocks, buttons) {
  for (var n = 1; n <= gInfo.blocks.length; n++) InfoBlock(n).style.display = blocks.indexOf(n) >= 0 ? 'block' : 'none';
  gInfo.covers[0].style.display = 'block';
  gInfo.covers[1].style.display = 'block';
  gInfo.div.style.visibility = 'visible';
  var height = gInfo.content.children[0].children[0].offsetHeight;
  var x = kTextLeft;
  for (var i = 0; i < gInfo.buttons.length; i++) {
    var b = gInfo.buttons[i];
    b.className = buttons.indexOf(i) >= 0 ? 'absS' : 'absOffS';
    if (b.className == 'absOffS') continue;
    b.style.left = x + 'px';
    b.style.top = (kTextTop + height + 10) + 'px';
    x += b.offsetWidth + 8;
  }
  var buttonHeight = gInfo.buttons.length ? gInfo.buttons[0].offsetHeight : 0;
  SizeFrame(gInfo.frame, kBoxWidth, kTextTop + height + 10 + buttonHeight + 10, 6);
  gInfo.shown = true;
}

// Whether the box shows a request's outcome, not its progress.
function InfoBoxShowsAnswer() { return gInfo != null && gInfo.shown && !gInfo.started; }

function InfoBoxHide() {
  if (!gInfo) return;
  if (gInfo.timer) clearInterval(gInfo.timer);
  gInfo.timer = null;
  gInfo.started = 0;
  gInfo.shown = false;
  gInfo.div.style.visibility = 'hidden';
  gInfo.covers[0].style.display = 'none';
  gInfo.covers[1].style.display = 'none';
  for (var i = 0; i < gInfo.buttons.length; i++) gInfo.buttons[i].className = 'absOffS';
}

// A request that runs: its title, the elapsed time and the note.
function InfoBoxWorking() {
  if (!gInfo) return;
  var block = InfoBlock(2);
  if (!gInfo.started) {
    gInfo.started = new Date().getTime();
    block.children[0].innerHTML = InfoGroup().steps[0];
    block.children[2].style.display = 'none';
    gInfo.timer = setInterval(InfoBoxTick, 1000);
    InfoBoxTick();
  }
  InfoBoxShow([2, 8], [0]);
}

function InfoBoxTick() {
  var seconds = Math.floor((new Date().getTime() - gInfo.started) / 1000);
  var block = InfoBlock(2);
  document.getElementById('reqTime').innerHTML = String(seconds);
  if (seconds >= kSlowSeconds) block.children[2].style.display = 'block';
}

// The outcome of a request. The message is markup the server made safe.
function InfoBoxOutcome(state, message) {
  if (!gInfo) return;
  if (gInfo.timer) clearInterval(gInfo.timer);
  gInfo.timer = null;
  gInfo.started = 0;
  if (state == 'success') {
    // The changes of the configuration show in the view built anew; its
    // load message tells what was done.
    var done = { createArray: 'createok', deleteLogicals: 'deleteok', manageSpare: 'spareok',
                 modifyLogical: 'modifyok', rescanHW: '' };
    if (top.kestRequestType in done) {
      InfoBoxHide();
      ReloadView(done[top.kestRequestType]);
      return;
    }
    InfoBlock(6).innerHTML = InfoGroup().steps[3] || '';
    InfoBoxShow([6, 7], [0, 1]);
    return;
  }
  InfoBlock(3).innerHTML = state == 'rejected' ? gInfo.refused : gInfo.failed;
  InfoBlock(4).innerHTML = message;
  InfoBoxShow(message ? [3, 4, 7] : [3, 7], [0, 1]);
}

// The view reloaded after a request's success says what was done: the
// address's message names the kind of request.
function InfoBoxResult() {
  if (!gInfo) return;
  var kinds = { createok: 0, deleteok: 1, spareok: 2, modifyok: 3 };
  var m = /[?&]msg=([a-z]+)/.exec(window.location.search);
  if (!m || !(m[1] in kinds)) return;
  InfoBlock(6).innerHTML = gInfo.groups[kinds[m[1]]].steps[3] || '';
  InfoBoxShow([6, 7], [0]);
}
