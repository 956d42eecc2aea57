export { ConfirmDialog } from "./ConfirmDialog";
export { splitDetails } from "./details";
export { ProgressPanel } from "./ProgressPanel";
export type { ProgressVerb } from "./progress";
export { ResultBanner } from "./ResultBanner";
