.pragma library

// The control column's sections in their order: the handle by which the program names a
// section, the mode that shows it, the colour property that identifies it, and whether
// its controls exist yet.
var editingSections = [
    { handle: "shape", title: "body shape", mode: "EDIT_SHAPE", colour: "SHAPE_SECTION_IDENTIFIER_COLOR", available: true,
      description: "Reshape the body with sliders: waist, hips, legs, arms and more." },
    { handle: "shape tools", title: "shape tools", mode: "EDIT_TOOLS", colour: "SHAPE_SECTION_IDENTIFIER_COLOR", available: true,
      description: "Push, pull, grow and shrink with warp brushes." },
    { handle: "constraints", title: "background protection", mode: "EDIT_CONSTRAINTS", colour: "CONSTRAINTS_SECTION_IDENTIFIER_COLOR", available: true,
      description: "Keep straight lines and the background in place while the body changes." },
    { handle: "face", title: "face", mode: "EDIT_FACE", colour: "FACE_SECTION_IDENTIFIER_COLOR", available: true,
      description: "Refine the face and its features." },
    { handle: "skin", title: "skin", mode: "EDIT_SKIN", colour: "SKIN_SECTION_IDENTIFIER_COLOR", available: true,
      description: "Smooth the skin and tuck the belly." },
    { handle: "picture", title: "picture", mode: "EDIT_PICTURE", colour: "PICTURE_SECTION_IDENTIFIER_COLOR", available: true,
      description: "Adjust the colours and light of the whole picture." }
];

// The index of the section with that handle or mode identifier, or -1.
function indexOf(nameOrMode) {
    for (var i = 0; i < editingSections.length; ++i) {
        if (editingSections[i].handle === nameOrMode || editingSections[i].mode === nameOrMode)
            return i;
    }
    return -1;
}

// The markup stages in their order (1 to 5). A stage whose help changes as the stage goes
// on names the later help and what the banner says with it.
var markupStages = [
    { title: "face", text: "Click the centre of the face of the person to reshape." },
    { title: "gender", text: "Tell the program whether the person is a woman or a man." },
    { title: "skeleton", text: "Click each joint the label at the pointer asks for.",
      laterHelp: "markup_skeleton_check", laterText: "Check the joints of the skeleton and drag any that are off." },
    { title: "body outline", text: "Check the outline of the body and drag it onto the body's edge." },
    { title: "overlaps", text: "Say which limbs lie in front where they overlap." }
];

// What the banner says in a markup stage (1 to 5) while the program shows that help.
function markupStageText(stage, helpName) {
    var s = markupStages[stage - 1];
    return s.laterHelp !== undefined && s.laterHelp === helpName ? s.laterText : s.text;
}
