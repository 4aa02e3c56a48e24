import QtQuick 2.15

// The named colours and sizes of the interface, as one table: the QML reads them as
// properties.table.NAME, and the program reads the whole table through properties() (the
// drawing code of the modes looks colours up in it by name).
QtObject {
    readonly property var table: ({
        BACKGROUND_COLOR: "#2d2d2d",
        PANEL_COLOR: "#363636",
        PANEL_BORDER_COLOR: "#242424",
        CANVAS_COLOR: "#3d3d3d",
        HEADER_COLOR: "#262626",
        TEXT_COLOR: "#e6e6e6",
        DIM_TEXT_COLOR: "#9a9a9a",
        ACCENT_COLOR: "#e39d45",
        ACCENT_TEXT_COLOR: "#1e1e1e",
        HIGHLIGHT_COLOR: "#4a4a4a",
        LINK_COLOR: "#e39d45",

        // The limbs of the skeleton and of the body outline.
        LEFT_UPPER_ARM_COLOR: "#e88815",
        LEFT_LOWER_ARM_COLOR: "#e8c558",
        RIGHT_UPPER_ARM_COLOR: "#1c8e04",
        RIGHT_LOWER_ARM_COLOR: "#7fe25a",
        LEFT_UPPER_LEG_COLOR: "#d84c99",
        LEFT_LOWER_LEG_COLOR: "#e77bdb",
        RIGHT_UPPER_LEG_COLOR: "#1585ca",
        RIGHT_LOWER_LEG_COLOR: "#5bd1ec",

        // Each section's identifying colour: its header stripe, and the canvas titles
        // while one of its modes is current.
        MARKUP_SECTION_IDENTIFIER_COLOR: "#dc8416",
        SHAPE_SECTION_IDENTIFIER_COLOR: "#358f23",
        CONSTRAINTS_SECTION_IDENTIFIER_COLOR: "#2f7fb8",
        FACE_SECTION_IDENTIFIER_COLOR: "#b8467d",
        SKIN_SECTION_IDENTIFIER_COLOR: "#c2803a",
        PICTURE_SECTION_IDENTIFIER_COLOR: "#7b5cb8",

        // Sizes, in device-independent pixels (Qt's high-DPI scaling makes them device
        // pixels).
        FONT_SIZE_TINY: 10,
        FONT_SIZE_SMALL: 11,
        FONT_SIZE_NORMAL: 12,
        FONT_SIZE_LARGE: 13,
        FONT_SIZE_TITLE: 14,
        FONT_SIZE_HEADING: 15,
        FONT_SIZE_DIALOG_TITLE: 17,
        FONT_SIZE_SUBHEADING: 18,
        FONT_SIZE_PAGE_HEADING: 20,
        FONT_SIZE_LARGE_HEADING: 24,
        FONT_SIZE_SYMBOL: 28,
        FONT_SIZE_DISPLAY: 38,
        WINDOW_WIDTH: 1280,
        WINDOW_HEIGHT: 800,
        WINDOW_MINIMUM_WIDTH: 960,
        WINDOW_MINIMUM_HEIGHT: 600,
        SLIDER_ROW_HEIGHT: 40,
        SLIDER_HEIGHT: 26,
        SLIDER_INDENT: 14,
        BUTTON_HEIGHT: 34,
        MEDIUM_BUTTON_HEIGHT: 40,
        LARGE_BUTTON_HEIGHT: 48,
        BUTTON_ICON_SIZE: 18,
        DIALOG_WIDTH: 460,
        DIALOG_WIDE_WIDTH: 560,
        DIALOG_BUTTON_WIDTH: 96,
        DIALOG_WIDE_BUTTON_WIDTH: 120,
        PROGRESS_BOX_WIDTH: 380,
        HOME_LOGO_SIZE: 46,
        HOME_STEP_HEIGHT: 92,
        HOME_BADGE_SIZE: 26,
        HOME_RECENT_ROW_HEIGHT: 56,
        HOME_THUMBNAIL_SIZE: 44,
        TOOL_BAR_HEIGHT: 44,
        CONTROL_COLUMN_WIDTH: 320,
        NAVIGATOR_SECTION_HEIGHT: 230,
        SECTION_HEADER_HEIGHT: 34,
        CANVAS_TITLE_HEIGHT: 24,
        HELP_PANEL_WIDTH: 300,
        HELP_PANEL_TEXT_COLOR: "#e6e6e6",
        HELP_PANEL_TUTORIAL_TEXT_HEIGHT: 13
    })

    function properties() {
        return table;
    }
}
