.pragma library

// File names and addresses as the interface handles them: files travel as URL texts
// ("file:///home/a/b.jpg"); plain local paths are turned into such texts first.

var photographFilters = [
    QT_TRANSLATE_NOOP("Files", "Photographs (*.jpg *.jpeg *.JPG *.JPEG *.tif *.tiff *.TIF *.TIFF *.png *.PNG)"),
    QT_TRANSLATE_NOOP("Files", "Camera RAW files (*.ari *.arw *.cr2 *.crw *.dcr *.dng *.erf *.fff *.iiq *.kdc *.mef *.mos *.mrw *.nef *.orf *.pef *.ptx *.qtk *.r3d *.raf *.raw *.rw2 *.sr2 *.srf *.srw *.x3f)"),
    QT_TRANSLATE_NOOP("Files", "Torvane projects (*.kzb *.qzb)"),
    QT_TRANSLATE_NOOP("Files", "All files (*)")
];

// What File > Open offers: first (the filter the dialog starts with) every kind of file it
// opens, projects among them, then each kind on its own.
var openFilters = [
    QT_TRANSLATE_NOOP("Files", "Photographs and projects (*.jpg *.jpeg *.JPG *.JPEG *.tif *.tiff *.TIF *.TIFF *.png *.PNG *.kzb *.qzb *.ari *.arw *.cr2 *.crw *.dcr *.dng *.erf *.fff *.iiq *.kdc *.mef *.mos *.mrw *.nef *.orf *.pef *.ptx *.qtk *.r3d *.raf *.raw *.rw2 *.sr2 *.srf *.srw *.x3f)")
].concat(photographFilters);

var projectFilters = [QT_TRANSLATE_NOOP("Files", "Torvane projects (*.kzb)")];
// The projects an open dialog offers: this version's and the older form.
var openProjectFilters = [QT_TRANSLATE_NOOP("Files", "Torvane projects (*.kzb *.qzb)"),
                          QT_TRANSLATE_NOOP("Files", "All files (*)")];

var exportFilters = ["JPEG (*.jpg *.jpeg *.jpe)", "TIFF (*.tiff *.tif)", "PNG (*.png)"];
var exportExtensions = ["jpg", "tiff", "png"];
// What a print to a PDF file offers.
var printFilters = [QT_TRANSLATE_NOOP("Files", "PDF files (*.pdf)")];

// A list of name filters in the interface's language.
function translatedFilters(filters) {
    return filters.map(function(f) { return qsTranslate("Files", f); });
}

// The URL text of a dropped or named file: a file URL stays as it is (without a trailing
// line break); a local path becomes a file URL.
function toFileUrl(text) {
    var t = String(text).trim();
    var lineBreak = t.search(/[\r\n]/);
    if (lineBreak >= 0)
        t = t.substring(0, lineBreak);
    if (t.indexOf("file:") === 0)
        return t;
    if (t.charAt(0) === "/")
        return "file://" + encodeURI(t);
    return t;
}

// The extension, lower case, read as the program reads it (TorvaneFileNames): what follows
// the last dot of the last component; a name whose only dot comes first has none.
function extension(url) {
    var s = String(url);
    var dot = s.lastIndexOf(".");
    var slash = s.lastIndexOf("/");
    return dot > slash + 1 ? s.substring(dot + 1).toLowerCase() : "";
}

function isProject(url) {
    var e = extension(url);
    return e === "kzb" || e === "qzb";
}

// The file-name part of a URL text or path, for display: a URL's name is decoded, a local
// path's is its own ("p#1%20x.kzb" holds no escapes).
function fileName(url) {
    var s = String(url);
    var slash = s.lastIndexOf("/");
    var name = slash >= 0 ? s.substring(slash + 1) : s;
    if (s.indexOf("file:") !== 0)
        return name;
    try {
        return decodeURIComponent(name);
    } catch (e) {
        return name;
    }
}

// The folder part of a URL text, decoded for display as a local path.
function folderName(url) {
    var s = String(url);
    if (s.indexOf("file://") === 0)
        s = s.substring(7);
    var slash = s.lastIndexOf("/");
    var folder = slash > 0 ? s.substring(0, slash) : "/";
    try {
        return decodeURIComponent(folder);
    } catch (e) {
        return folder;
    }
}

// The list with url first, without an earlier copy of it, at most limit long.
// The recent-files list as the settings give it back. The settings file may have been
// edited by hand or written by another version: only texts that are file addresses, at
// most 4096 characters long and without control characters, are taken, once each and at
// most `limit` of them, from the first 1000 entries; a single text is a list of one, and
// anything else reads as an empty list.
function recentList(stored, limit) {
    var result = [];
    if (stored === undefined || stored === null)
        return result;
    var list = typeof stored === "string" ? [stored] : stored;
    if (typeof list !== "object" || typeof list.length !== "number")
        return result;
    var count = Math.min(list.length, 1000);
    for (var i = 0; i < count && result.length < limit; ++i) {
        var entry = list[i];
        if (typeof entry !== "string" || entry.length > 4096 || entry.indexOf("file:") !== 0)
            continue;
        if (/[\u0000-\u001f\u007f-\u009f]/.test(entry) || result.indexOf(entry) >= 0)
            continue;
        result.push(entry);
    }
    return result;
}

function withRecent(list, url, limit) {
    var result = [url];
    for (var i = 0; i < list.length && result.length < limit; ++i) {
        if (list[i] !== url)
            result.push(list[i]);
    }
    return result;
}

// The list without url.
function withoutEntry(list, url) {
    var result = [];
    for (var i = 0; i < list.length; ++i) {
        if (list[i] !== url)
            result.push(list[i]);
    }
    return result;
}

// The export file's URL for the chosen type: the proposed name with that extension.
function withExtension(url, ext) {
    var s = String(url);
    var dot = s.lastIndexOf(".");
    var slash = s.lastIndexOf("/");
    if (dot > slash)
        s = s.substring(0, dot);
    return s + "." + ext;
}

// The bare file name of a recent project's small picture in the application-data folder.
function thumbnailName(url) {
    return "recent_" + Qt.md5(String(url)) + ".jpg";
}
