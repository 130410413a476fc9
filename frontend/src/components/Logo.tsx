// A logo with its dark-theme twin (the same name with "-dark" before the extension).
export function Logo({
  src,
  width,
  height,
  className,
}: {
  src: string;
  width?: number;
  height?: number;
  className?: string;
}) {
  const dark = src.replace(/(\.[a-z]+)$/, "-dark$1");
  return (
    <>
      <img className={`only-light ${className ?? ""}`} src={src} alt="Tamri" width={width} height={height} />
      <img className={`only-dark ${className ?? ""}`} src={dark} alt="Tamri" width={width} height={height} />
    </>
  );
}
