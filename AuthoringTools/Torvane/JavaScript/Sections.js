.pragma library

// The markup stages in their order (1 to 5). A stage whose help changes as the stage goes
// on names the later help and what the banner says with it.
var markupStages = [
    { title: QT_TRANSLATE_NOOP("Sections", "face"), text: QT_TRANSLATE_NOOP("Sections", "Click the centre of the face of the person to reshape.") },
    { title: QT_TRANSLATE_NOOP("Sections", "gender"), text: QT_TRANSLATE_NOOP("Sections", "Tell the program whether the person is a woman or a man.") },
    { title: QT_TRANSLATE_NOOP("Sections", "skeleton"), text: QT_TRANSLATE_NOOP("Sections", "Click each joint the label at the pointer asks for."),
      laterHelp: "markup_skeleton_check", laterText: QT_TRANSLATE_NOOP("Sections", "Check the joints of the skeleton and drag any that are off.") },
    { title: QT_TRANSLATE_NOOP("Sections", "body outline"), text: QT_TRANSLATE_NOOP("Sections", "Check the outline of the body and drag it onto the body's edge.") },
    { title: QT_TRANSLATE_NOOP("Sections", "overlaps"), text: QT_TRANSLATE_NOOP("Sections", "Say which limbs lie in front where they overlap.") }
];

// What the banner says in a markup stage (1 to 5) while the program shows that help.
function markupStageText(stage, helpName) {
    var s = markupStages[stage - 1];
    return s.laterHelp !== undefined && s.laterHelp === helpName ? s.laterText : s.text;
}
