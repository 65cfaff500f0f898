// The font page: measures how tall the browser draws text at the sizes the
// pages use and reloads the application with the measurements. Each value
// is the point size, then the height in pixels of a line in normal and in
// bold type.
var kLargestSample = 20;         // points of the first sample line
var kStdPoints = 10, kSmallPoints = 8, kLargePoints = 12, kBtnPoints = 8;
var kMinHeight = 10, kMaxHeight = 30;

function fontClamp(h) {
  return h < kMinHeight ? kMinHeight : (h > kMaxHeight ? kMaxHeight : h);
}

function fontTriple(normal, bold, points) {
  var i = kLargestSample - points;
  return points + ',' + fontClamp(normal.children[i].offsetHeight) + ',' + fontClamp(bold.children[i].offsetHeight);
}

function Init() {
  var div = document.getElementById('fontDiv');
  var parts = div.children;
  var page = parts[0].textContent || parts[0].innerText;
  var normal = parts[1], bold = parts[2];
  var query = '?stdfont=' + fontTriple(normal, bold, kStdPoints) +
              '&smallfont=' + fontTriple(normal, bold, kSmallPoints) +
              '&largefont=' + fontTriple(normal, bold, kLargePoints) +
              '&btnfont=' + fontTriple(normal, bold, kBtnPoints);
  window.location.replace(page + query);
}
