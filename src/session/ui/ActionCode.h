// The work area's action codes: every button, tab, menu entry, key and gesture names its action by
// one of these; the numbers are the dispatcher's contract with its callers and tests.
#pragma once

namespace orvane {

enum class ActionCode : int {
    None = 0, // a button without an action (account, menu and capture buttons)

    // Project and history
    OpenProject = 1,
    Save = 2,
    ImportDxf = 3,
    Undo = 4,
    Redo = 5,
    NewProject = 6,

    // Tools and shapes
    Select = 10,
    SingleLamp = 11,
    GenerateLamps = 12,
    Line = 111,
    Circle = 112,
    Matrix = 113,
    Path = 114,
    Bezier = 115,
    FitToCanvas = 22,

    // Transform and deletion
    Move = 13,
    Copy = 14,
    Rotate = 15,
    Mirror = 16,
    Delete = 17,
    Array = 170,

    // Wiring and lamp order
    WireInOrder = 18,
    ReversePort = 19,
    Unwire = 20,
    TransferTail = 21,
    LocateLamp = 33,

    // Controllers
    ControllerSetup = 121,
    AddController = 30,
    PreviewPortMapping = 31,
    ApplyModelConversion = 32,
    LineAndPortAssignment = 34,
    PortLampLimits = 35,

    // Sampling map and reference images
    MappingParameters = 122,
    SaveMapping = 50,
    FitMappingToLamps = 51,
    ExportTemplate = 180,
    LoadMapping = 181,
    ExportReference = 182,
    ImportImage = 23,
    LayerManager = 24,

    // Generation and output
    VideoCapture = 40,
    TextPattern = 41,
    DirectionalEffect = 42,
    MultiTrack = 149,
    CheckProject = 61,
    ExportVideo = 54,
    ExportControllerFiles = 60,

    // Playback and frames
    Play = 43,
    Stop = 44,
    PreviousFrame = 45,
    NextFrame = 46,
    AddEffect = 47,
    RemoveEffect = 48,
    DeleteFrames = 52,
    DuplicateFrames = 53,
    FirstFrame = 55,
    LastFrame = 56,

    // Navigation: footer modes, family tabs, inspector tabs and the sidebar switch
    DesignMode = 100,
    AnimationMode = 101,
    CompositeMode = 102,
    GeometryTab = 120,
    ControllerTab = 121, // the same number as ControllerSetup: the family 4 button opens that tab
    HistoryTab = 123,
    ProjectBrowser = 124,
    Properties = 125,
    GeometryFamily = 130,
    TransformFamily = 131,
    WiringFamily = 132,
    CalibrationFamily = 133,
    ControllerFamily = 134,
    LayersFamily = 135,

    // Icons without an action of their own
    Pause = 150,
    CaptureFrame = 151,
    CopyFrames = 152,
    PasteFrames = 153,
    MultiplyFrames = 154,
    DeleteFramesIcon = 155,
    CloudPlay = 183,
    RectangleIcon = 184,
    EllipseIcon = 185,
    FilledSquareIcon = 186,
};

constexpr int codeNumber(ActionCode code)
{
    return static_cast<int>(code);
}

// The code `offset` places after `first`, e.g. the family tab of a family index.
constexpr ActionCode codeAfter(ActionCode first, int offset)
{
    return static_cast<ActionCode>(codeNumber(first) + offset);
}

// The tool a shape kind of the drawing panel arms: 0 single lamp, 1 line, 2 circle, 3 matrix,
// 4 path, 5 Bezier.
constexpr ActionCode toolOfShapeKind(int kind)
{
    return kind == 0 ? ActionCode::SingleLamp : codeAfter(ActionCode::Line, kind - 1);
}

} // namespace orvane
