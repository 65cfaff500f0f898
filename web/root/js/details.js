// The detail pane's frame. The pane has no tab sets yet: the frame's
// handlers do nothing.
var gDrag = false;

function Init() {}

function DetDragStart(e) { return true; }

function DetDrag(e) { return true; }

function ns6DetDrag(e) { return true; }
