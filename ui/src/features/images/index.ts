export { ImageSection } from "./ImageSection";
export { PiHelpDialog } from "./PiHelpDialog";
