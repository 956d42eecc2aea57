export { WifiTestWidget } from "./WifiTestWidget";
