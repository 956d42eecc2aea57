export { DriveSection } from "./DriveSection";
export { driveNoun, drivesFor, inDriveWords, tooSmallReason } from "./driveWords";
export { SpeedDot } from "./SpeedDot";
