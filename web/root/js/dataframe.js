// The hidden data frame: hands the fields of its answer to the main view,
// which applies them and asks for the next answer. Every field is a record
// of words joined by '^'; the last word of a record is taken whole, since a
// text may hold '^'.

// Words of each kind of record, the whole rest counted as the last.
function RecordWords(words) {
  switch (words[0]) {
    case 'status': return words[1] == 'segobj' ? 7 : 4;
    case 'propfield': case 'propvis': case 'tempval': case 'request': return 3;
    default: return 1;
  }
}

function SplitRecord(value) {
  var words = value.split('^');
  var n = RecordWords(words);
  if (words.length > n) words = words.slice(0, n - 1).concat([words.slice(n - 1).join('^')]);
  return words;
}

function Init() {
  var form = document.forms['dataForm'];
  var records = [];
  for (var i = 0; form && i < form.elements.length; i++) {
    var field = form.elements[i];
    if (field.type == 'hidden') records.push(SplitRecord(field.value));
  }
  // The main view may be loading: it then shows the model as it is now.
  var main = top.frames['mainFrame'];
  if (main && main.KestData) main.KestData(records);
}
