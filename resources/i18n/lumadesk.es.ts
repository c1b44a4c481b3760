<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es_ES">
<context>
    <name>AutoReconnectWidget</name>
    <message>
        <source>Network connection lost</source>
        <translation>Conexión de red perdida</translation>
    </message>
    <message>
        <source>No connection...</source>
        <translation>Sin conexión...</translation>
    </message>
    <message>
        <source>Reconnect now</source>
        <translation>Reconectar ahora</translation>
    </message>
    <message>
        <source>Reconnecting...</source>
        <translation>Reconectando...</translation>
    </message>
</context>
<context>
    <name>AutoUpdateWidget</name>
    <message>
        <source>New version available</source>
        <translation>Nueva versión disponible</translation>
    </message>
    <message>
        <source>Download and Update</source>
        <translation>Descargar y actualizar</translation>
    </message>
    <message>
        <source>A new version of the application (%1) is ready to download.&lt;br/&gt;&lt;br/&gt;You must update now in order to continue using the application.</source>
        <translation>Hay una nueva versión de la aplicación (%1) lista para descargar.&lt;br/&gt;&lt;br/&gt;Debe actualizar ahora para seguir usando la aplicación.</translation>
    </message>
    <message>
        <source>Exit application</source>
        <translation>Salir de la aplicación</translation>
    </message>
    <message>
        <source>A new version of the application (%1) is ready to download.</source>
        <translation>Hay una nueva versión de la aplicación (%1) lista para descargar.</translation>
    </message>
    <message>
        <source>Remind me later</source>
        <translation>Recordármelo más tarde</translation>
    </message>
    <message>
        <source>Downloading...</source>
        <translation>Descargando...</translation>
    </message>
    <message>
        <source>Cancel download</source>
        <translation>Cancelar descarga</translation>
    </message>
</context>
<context>
    <name>AutoUpdateWidgetImpl</name>
    <message>
        <source>Download complete</source>
        <translation>Descarga completada</translation>
    </message>
    <message>
        <source>A new version is ready to be installed</source>
        <translation>Hay una nueva versión lista para instalar</translation>
    </message>
    <message>
        <source>Launch installer</source>
        <translation>Iniciar el instalador</translation>
    </message>
    <message>
        <source>Download cancelled</source>
        <translation>Descarga cancelada</translation>
    </message>
    <message>
        <source>A mandatory update was cancelled</source>
        <translation>Se ha cancelado una actualización obligatoria</translation>
    </message>
    <message>
        <source>Exit application</source>
        <translation>Salir de la aplicación</translation>
    </message>
    <message>
        <source>Click continue to resume sign in</source>
        <translation>Haga clic en continuar para reanudar el inicio de sesión</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Continuar</translation>
    </message>
    <message>
        <source>Download failed</source>
        <translation>La descarga ha fallado</translation>
    </message>
    <message>
        <source>ERROR</source>
        <translation>ERROR</translation>
    </message>
    <message>
        <source>New version available</source>
        <translation>Nueva versión disponible</translation>
    </message>
</context>
<context>
    <name>CallTransferWidget</name>
    <message>
        <source>Filter contacts by name or number</source>
        <translation>Filtrar contactos por nombre o número</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Transfer</source>
        <translation>Transferir</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>Aceptar</translation>
    </message>
    <message>
        <source>Active calls (%1)</source>
        <translation>Llamadas activas (%1)</translation>
    </message>
    <message>
        <source>All contacts (%1)</source>
        <translation>Todos los contactos (%1)</translation>
    </message>
</context>
<context>
    <name>CallsListWidget</name>
    <message>
        <source>Call</source>
        <translation>Llamar</translation>
    </message>
    <message>
        <source>Edit contact</source>
        <translation>Editar contacto</translation>
    </message>
    <message>
        <source>Create contact</source>
        <translation>Crear contacto</translation>
    </message>
    <message>
        <source>Copy number</source>
        <translation>Copiar número</translation>
    </message>
    <message>
        <source>Search calls...</source>
        <translation>Buscar llamadas...</translation>
    </message>
    <message>
        <source>Show dialpad</source>
        <translation>Mostrar teclado</translation>
    </message>
    <message>
        <source>Voicemail</source>
        <translation>Buzón de voz</translation>
    </message>
    <message>
        <source>Call voicemail (new messages waiting)</source>
        <translation>Llamar al buzón de voz (mensajes nuevos en espera)</translation>
    </message>
    <message>
        <source>Call voicemail</source>
        <translation>Llamar al buzón de voz</translation>
    </message>
    <message>
        <source>My Call Pickup</source>
        <translation>Captura de mis llamadas</translation>
    </message>
    <message>
        <source>Group Call Pickup</source>
        <translation>Captura de llamadas del grupo</translation>
    </message>
    <message>
        <source>All calls</source>
        <translation>Todas</translation>
    </message>
    <message>
        <source>Missed</source>
        <translation>Perdidas</translation>
    </message>
    <message>
        <source>Received</source>
        <translation>Recibidas</translation>
    </message>
    <message>
        <source>Outgoing</source>
        <translation>Realizadas</translation>
    </message>
</context>
<context>
    <name>CallsModel</name>
    <message>
        <source>Calling...</source>
        <translation>Llamando...</translation>
    </message>
    <message>
        <source>Ringing...</source>
        <translation>Sonando...</translation>
    </message>
    <message>
        <source>Connecting...</source>
        <translation>Conectando...</translation>
    </message>
    <message>
        <source>Active</source>
        <translation>Activa</translation>
    </message>
    <message>
        <source>On hold</source>
        <translation>En espera</translation>
    </message>
    <message>
        <source>Conference</source>
        <translation>Conferencia</translation>
    </message>
    <message>
        <source>Conference on hold</source>
        <translation>Conferencia en espera</translation>
    </message>
    <message>
        <source>Transferring</source>
        <translation>Transfiriendo</translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation>Desconectada</translation>
    </message>
</context>
<context>
    <name>ConfigurationWidget</name>
    <message>
        <source>General</source>
        <translation>General</translation>
    </message>
    <message>
        <source>History</source>
        <translation>Historial</translation>
    </message>
    <message>
        <source>Audio Setup</source>
        <translation>Configuración de audio</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>Cuenta</translation>
    </message>
    <message>
        <source>Configuration</source>
        <translation>Configuración</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Press to cancel</source>
        <translation>Pulse para cancelar</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Guardar</translation>
    </message>
    <message>
        <source>Press to save</source>
        <translation>Pulse para guardar</translation>
    </message>
</context>
<context>
    <name>ContactEditorWidget</name>
    <message>
        <source>Click to choose picture:
 * Smaller than %L1MiB</source>
        <translation>Haga clic para elegir una imagen:
 * De menos de %L1MiB</translation>
    </message>
    <message>
        <source>First name</source>
        <translation>Nombre</translation>
    </message>
    <message>
        <source>Last name</source>
        <translation>Apellidos</translation>
    </message>
    <message>
        <source>Phone number</source>
        <translation>Número de teléfono</translation>
    </message>
    <message>
        <source>E.g.: +123456789</source>
        <translation>Ej.: +123456789</translation>
    </message>
    <message>
        <source>Edit contact</source>
        <translation>Editar contacto</translation>
    </message>
    <message>
        <source>Add contact</source>
        <translation>Añadir contacto</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Guardar</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Añadir</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Select an image for the contact</source>
        <translation>Seleccione una imagen para el contacto</translation>
    </message>
    <message>
        <source>Images (*.jpg *.jpeg *.png)</source>
        <translation>Imágenes (*.jpg *.jpeg *.png)</translation>
    </message>
    <message>
        <source>Selected image file is too big.
Please select a file smaller than %L1MiB</source>
        <translation>El archivo de imagen seleccionado es demasiado grande.
Seleccione un archivo de menos de %L1MiB</translation>
    </message>
    <message>
        <source>Failed to load selected file</source>
        <translation>No se ha podido cargar el archivo seleccionado</translation>
    </message>
</context>
<context>
    <name>ContactSelectionModel</name>
    <message>
        <source>Invalid contact:</source>
        <translation>Contacto no válido:</translation>
    </message>
    <message>
        <source>must have at least one number or email address</source>
        <translation>debe tener al menos un número o una dirección de correo electrónico</translation>
    </message>
    <message>
        <source>invalid fixed number</source>
        <translation>número fijo no válido</translation>
    </message>
    <message>
        <source>invalid mobile number</source>
        <translation>número móvil no válido</translation>
    </message>
    <message>
        <source>First Name</source>
        <translation>Nombre</translation>
    </message>
    <message>
        <source>Last Name</source>
        <translation>Apellidos</translation>
    </message>
    <message>
        <source>Phone number</source>
        <translation>Número de teléfono</translation>
    </message>
</context>
<context>
    <name>CsvFinishPage</name>
    <message numerus="yes">
        <source>Saving %n contact(s)...</source>
        <translation>
            <numerusform>Guardando %n contacto...</numerusform>
            <numerusform>Guardando %n contactos...</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n contact(s) saved!</source>
        <translation>
            <numerusform>¡%n contacto guardado!</numerusform>
            <numerusform>¡%n contactos guardados!</numerusform>
        </translation>
    </message>
    <message>
        <source>Failed to save contacts</source>
        <translation>No se han podido guardar los contactos</translation>
    </message>
</context>
<context>
    <name>CsvImportWidget</name>
    <message>
        <source>Import contacts...</source>
        <translation>Importar contactos...</translation>
    </message>
    <message>
        <source>&lt; &amp;Back</source>
        <translation>&lt; &amp;Atrás</translation>
    </message>
    <message>
        <source>&amp;Next &gt;</source>
        <translation>&amp;Siguiente &gt;</translation>
    </message>
    <message>
        <source>&amp;Save contacts</source>
        <translation>&amp;Guardar contactos</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Terminado</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Save CSV example</source>
        <translation>Guardar ejemplo de CSV</translation>
    </message>
</context>
<context>
    <name>ErrorLogController</name>
    <message>
        <source>An update is required. Install it, then sign in again.</source>
        <translation>Se necesita una actualización. Instálela e inicie sesión de nuevo.</translation>
    </message>
    <message>
        <source>The directory server failed</source>
        <translation>El servidor de directorio ha fallado</translation>
    </message>
    <message>
        <source>The directory server's name could not be found</source>
        <translation>No se ha encontrado el nombre del servidor de directorio</translation>
    </message>
    <message>
        <source>The server's domain could not be found</source>
        <translation>No se ha encontrado el dominio del servidor</translation>
    </message>
    <message>
        <source>The name server failed</source>
        <translation>El servidor de nombres ha fallado</translation>
    </message>
    <message>
        <source>Invalid configuration</source>
        <translation>Configuración no válida</translation>
    </message>
    <message>
        <source>The service is unavailable for now. Try again in a few minutes.</source>
        <translation>El servicio no está disponible en este momento. Inténtelo de nuevo dentro de unos minutos.</translation>
    </message>
    <message>
        <source>The sign-in service is unavailable for now. Try again in a few minutes.</source>
        <translation>El servicio de inicio de sesión no está disponible en este momento. Inténtelo de nuevo dentro de unos minutos.</translation>
    </message>
    <message>
        <source>This account is disabled. Ask your administrator to enable it.</source>
        <translation>Esta cuenta está desactivada. Pida a su administrador que la active.</translation>
    </message>
    <message>
        <source>Wrong credentials. Please verify your username and password.</source>
        <translation>Credenciales incorrectas. Compruebe el nombre de usuario y la contraseña.</translation>
    </message>
    <message>
        <source>The sign-in was refused. Check your username and password and try again.</source>
        <translation>Se ha rechazado el inicio de sesión. Compruebe el nombre de usuario y la contraseña e inténtelo de nuevo.</translation>
    </message>
    <message>
        <source>An internal error stopped the sign-in. Try again.</source>
        <translation>Un error interno ha impedido el inicio de sesión. Inténtelo de nuevo.</translation>
    </message>
    <message>
        <source>The server cannot be reached. Check your network connection and try again.</source>
        <translation>No se puede contactar con el servidor. Compruebe la conexión de red e inténtelo de nuevo.</translation>
    </message>
    <message>
        <source>The sign-in failed for an unknown reason. Try again later.</source>
        <translation>El inicio de sesión ha fallado por un motivo desconocido. Inténtelo de nuevo más tarde.</translation>
    </message>
    <message>
        <source>Update is available</source>
        <translation>Hay una actualización disponible</translation>
    </message>
    <message>
        <source>Could not find the network adapter of the default route. Please check the network connection.</source>
        <translation>No se ha encontrado la interfaz de red de la ruta predeterminada. Compruebe la conexión de red.</translation>
    </message>
    <message>
        <source>The server's name could not be looked up. Check your network connection and try again.</source>
        <translation>No se ha podido encontrar el nombre del servidor. Compruebe la conexión de red e inténtelo de nuevo.</translation>
    </message>
    <message>
        <source>LOGIN_ERR_SERVICE_UNAVAILABLE</source>
        <translation>No se puede contactar con el servicio de inicio de sesión. Compruebe la conexión de red o inténtelo de nuevo dentro de unos minutos.</translation>
    </message>
    <message>
        <source>LOGIN_ERR_INVALID_CREDENTIALS</source>
        <translation>Nombre de usuario o contraseña incorrectos. Compruébelos e inicie sesión de nuevo.</translation>
    </message>
    <message>
        <source>OPERATOR_ERR_INVALID_CONFIG</source>
        <translation>No se han podido leer los ajustes del operador. Inténtelo de nuevo más tarde; si sigue fallando, consulte a su administrador.</translation>
    </message>
    <message>
        <source>The sign-in server's answer could not be read. Try again later.</source>
        <translation>No se ha podido leer la respuesta del servidor de inicio de sesión. Inténtelo de nuevo más tarde.</translation>
    </message>
    <message>
        <source>Your password has expired. Change it with your operator and sign in again.</source>
        <translation>Su contraseña ha caducado. Cámbiela con su operador e inicie sesión de nuevo.</translation>
    </message>
    <message>
        <source>This account cannot be used from a computer. Ask your administrator for an account that can.</source>
        <translation>Esta cuenta no se puede usar desde un ordenador. Pida a su administrador una cuenta que sí pueda.</translation>
    </message>
    <message>
        <source>The account is locked. Ask your administrator to unlock it.</source>
        <translation>La cuenta está bloqueada. Pida a su administrador que la desbloquee.</translation>
    </message>
    <message>
        <source>The sign-in server refused the sign-in. Try again later.</source>
        <translation>El servidor ha rechazado el inicio de sesión. Inténtelo de nuevo más tarde.</translation>
    </message>
    <message>
        <source>An unexpected error occurred. Try again.</source>
        <translation>Se ha producido un error inesperado. Inténtelo de nuevo.</translation>
    </message>
    <message>
        <source>The folder %1 does not exist. Choose another folder and export again.</source>
        <translation>La carpeta %1 no existe. Elija otra carpeta y exporte de nuevo.</translation>
    </message>
    <message>
        <source>The error log could not be written to a temporary file. Check that the disk has room and export again.</source>
        <translation>No se ha podido escribir el registro de errores en un archivo temporal. Compruebe que el disco tiene espacio y exporte de nuevo.</translation>
    </message>
    <message>
        <source>The archive could not be saved in that folder. Choose a folder you can write to and export again.</source>
        <translation>No se ha podido guardar el archivo comprimido en esa carpeta. Elija una carpeta en la que pueda escribir y exporte de nuevo.</translation>
    </message>
    <message>
        <source>The archive could not be written whole. Check that the disk has room and export again.</source>
        <translation>No se ha podido escribir el archivo comprimido completo. Compruebe que el disco tiene espacio y exporte de nuevo.</translation>
    </message>
</context>
<context>
    <name>ErrorLogModel</name>
    <message>
        <source>Failed to answer call</source>
        <translation>No se ha podido responder a la llamada</translation>
    </message>
    <message>
        <source>Failed to start call</source>
        <translation>No se ha podido iniciar la llamada</translation>
    </message>
    <message>
        <source>Blind call transfer failed</source>
        <translation>Ha fallado la transferencia directa de la llamada</translation>
    </message>
    <message>
        <source>Assisted call transfer failed</source>
        <translation>Ha fallado la transferencia asistida de la llamada</translation>
    </message>
    <message>
        <source>Failed to activate queue monitoring</source>
        <translation>No se ha podido activar la supervisión de la cola</translation>
    </message>
    <message>
        <source>Failed to deactivate queue monitoring</source>
        <translation>No se ha podido desactivar la supervisión de la cola</translation>
    </message>
    <message>
        <source>Failed to hang up the call</source>
        <translation>No se ha podido colgar la llamada</translation>
    </message>
    <message>
        <source>Failed to resume call</source>
        <translation>No se ha podido reanudar la llamada</translation>
    </message>
    <message>
        <source>Failed to hold call</source>
        <translation>No se ha podido poner la llamada en espera</translation>
    </message>
    <message>
        <source>Failed to park call</source>
        <translation>No se ha podido aparcar la llamada</translation>
    </message>
    <message>
        <source>Start Conference failed</source>
        <translation>No se ha podido iniciar la conferencia</translation>
    </message>
    <message>
        <source>Remove from Conference failed</source>
        <translation>No se ha podido quitar de la conferencia</translation>
    </message>
    <message>
        <source>Failed to start monitoring call</source>
        <translation>No se ha podido iniciar la supervisión de la llamada</translation>
    </message>
    <message>
        <source>Failed to stop monitoring call</source>
        <translation>No se ha podido detener la supervisión de la llamada</translation>
    </message>
    <message>
        <source>Failed to send call report</source>
        <translation>No se ha podido enviar el informe de la llamada</translation>
    </message>
    <message>
        <source>Failed to set speaker volume</source>
        <translation>No se ha podido ajustar el volumen del altavoz</translation>
    </message>
    <message>
        <source>Failed to get speaker volume</source>
        <translation>No se ha podido obtener el volumen del altavoz</translation>
    </message>
    <message>
        <source>Failed to set speaker mute</source>
        <translation>No se ha podido silenciar el altavoz</translation>
    </message>
    <message>
        <source>Failed to set current speaker</source>
        <translation>No se ha podido establecer el altavoz actual</translation>
    </message>
    <message>
        <source>Failed to get current speaker</source>
        <translation>No se ha podido obtener el altavoz actual</translation>
    </message>
    <message>
        <source>Failed to get list of available speakers</source>
        <translation>No se ha podido obtener la lista de altavoces disponibles</translation>
    </message>
    <message>
        <source>Failed to toggle state of speakers test</source>
        <translation>No se ha podido activar o desactivar la prueba de altavoces</translation>
    </message>
    <message>
        <source>Failed to set microphone volume</source>
        <translation>No se ha podido ajustar el volumen del micrófono</translation>
    </message>
    <message>
        <source>Failed to get microphone volume</source>
        <translation>No se ha podido obtener el volumen del micrófono</translation>
    </message>
    <message>
        <source>Failed to set microphone mute</source>
        <translation>No se ha podido silenciar el micrófono</translation>
    </message>
    <message>
        <source>Failed to set current microphone</source>
        <translation>No se ha podido establecer el micrófono actual</translation>
    </message>
    <message>
        <source>Failed to get current microphone</source>
        <translation>No se ha podido obtener el micrófono actual</translation>
    </message>
    <message>
        <source>Failed to get list of available microphones</source>
        <translation>No se ha podido obtener la lista de micrófonos disponibles</translation>
    </message>
    <message>
        <source>Failed to change audio devices loopback state</source>
        <translation>No se ha podido cambiar el bucle de audio entre los dispositivos</translation>
    </message>
    <message>
        <source>Failed to enable headset device. Check if Microsoft Lync or Plantronics Spokes are running</source>
        <translation>No se ha podido activar los auriculares. Compruebe si Microsoft Lync o Plantronics Spokes se están ejecutando</translation>
    </message>
    <message>
        <source>Imported contacts from a CSV file</source>
        <translation>Contactos importados de un archivo CSV</translation>
    </message>
    <message>
        <source>Could not change or fetch DND/CFW features</source>
        <translation>No se ha podido cambiar ni obtener el estado de No molestar y Desvío</translation>
    </message>
    <message>
        <source>Failed to delete all history</source>
        <translation>No se ha podido borrar todo el historial</translation>
    </message>
    <message>
        <source>forbidden</source>
        <translation>prohibido</translation>
    </message>
    <message>
        <source>not found</source>
        <translation>no encontrado</translation>
    </message>
    <message>
        <source>operation timed out</source>
        <translation>tiempo de espera agotado</translation>
    </message>
    <message>
        <source>callee currently unavailable</source>
        <translation>destinatario no disponible en este momento</translation>
    </message>
    <message>
        <source>callee is busy</source>
        <translation>destinatario ocupado</translation>
    </message>
    <message>
        <source>service unavailable</source>
        <translation>servicio no disponible</translation>
    </message>
    <message>
        <source>not enough bandwidth</source>
        <translation>ancho de banda insuficiente</translation>
    </message>
    <message>
        <source>Today</source>
        <translation>Hoy</translation>
    </message>
    <message>
        <source>Yesterday</source>
        <translation>Ayer</translation>
    </message>
    <message numerus="yes">
        <source>%n days ago</source>
        <translation>
            <numerusform>Hace %n día</numerusform>
            <numerusform>Hace %n días</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Imported %n contacts from a CSV file</source>
        <translation>
            <numerusform>%n contacto importado de un archivo CSV</numerusform>
            <numerusform>%n contactos importados de un archivo CSV</numerusform>
        </translation>
    </message>
    <message>
        <source>Reverted</source>
        <translation>Revertido</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>Deshacer</translation>
    </message>
    <message>
        <source>Seen</source>
        <translation>Visto</translation>
    </message>
    <message>
        <source>New</source>
        <translation>Nuevo</translation>
    </message>
    <message>
        <source>Date and Time</source>
        <translation>Fecha y hora</translation>
    </message>
    <message>
        <source>Text</source>
        <translation>Texto</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Estado</translation>
    </message>
    <message>
        <source>error %1</source>
        <translation>error %1</translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation>Error desconocido</translation>
    </message>
</context>
<context>
    <name>EulaPage</name>
    <message>
        <source>End-user License Agreement</source>
        <translation>Contrato de licencia de usuario final</translation>
    </message>
    <message>
        <source>Please read the following license agreement carefully</source>
        <translation>Lea atentamente el siguiente contrato de licencia</translation>
    </message>
    <message>
        <source>I read and I accept the terms and conditions</source>
        <translation>He leído y acepto los términos y condiciones</translation>
    </message>
    <message>
        <source>Error: No valid operator selected</source>
        <translation>Error: no se ha seleccionado ningún operador válido</translation>
    </message>
    <message>
        <source>Error: No valid EULA found.&lt;br/&gt;Please check your instalation</source>
        <translation>Error: no se ha encontrado ningún contrato de licencia válido.&lt;br/&gt;Compruebe la instalación</translation>
    </message>
    <message>
        <source>Error: failed to read EULA '%1'</source>
        <translation>Error: no se ha podido leer el contrato de licencia '%1'</translation>
    </message>
</context>
<context>
    <name>FirstRunWizard</name>
    <message>
        <source>&lt; &amp;Back</source>
        <translation>&lt; &amp;Atrás</translation>
    </message>
    <message>
        <source>&amp;Next &gt;</source>
        <translation>&amp;Siguiente &gt;</translation>
    </message>
    <message>
        <source>Finish</source>
        <translation>Finalizar</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
</context>
<context>
    <name>GeneralPage</name>
    <message>
        <source>General</source>
        <translation>General</translation>
    </message>
    <message>
        <source>Set up Kestrane Lumadesk basics.</source>
        <translation>Configure las opciones básicas de Kestrane Lumadesk.</translation>
    </message>
    <message>
        <source>Select your preferred language:</source>
        <translation>Seleccione el idioma preferido:</translation>
    </message>
    <message>
        <source>Choose the preferred language for the application</source>
        <translation>Elija el idioma preferido para la aplicación</translation>
    </message>
    <message>
        <source>Choose your preferred font size:</source>
        <translation>Elija el tamaño de letra preferido:</translation>
    </message>
</context>
<context>
    <name>HeaderWidget</name>
    <message>
        <source>Close</source>
        <translation>Cerrar</translation>
    </message>
</context>
<context>
    <name>HistoryPage</name>
    <message>
        <source>No record</source>
        <translation>No registrar</translation>
    </message>
    <message>
        <source>1 day</source>
        <translation>1 día</translation>
    </message>
    <message>
        <source>1 week</source>
        <translation>1 semana</translation>
    </message>
    <message>
        <source>1 month</source>
        <translation>1 mes</translation>
    </message>
    <message>
        <source>3 months</source>
        <translation>3 meses</translation>
    </message>
    <message>
        <source>6 months</source>
        <translation>6 meses</translation>
    </message>
    <message>
        <source>1 year</source>
        <translation>1 año</translation>
    </message>
    <message>
        <source>Show all records</source>
        <translation>Mostrar todos los registros</translation>
    </message>
    <message>
        <source>History</source>
        <translation>Historial</translation>
    </message>
    <message>
        <source>Control how your communications history is stored by the application.</source>
        <translation>Controle cómo guarda la aplicación el historial de sus comunicaciones.</translation>
    </message>
    <message>
        <source>Call history:</source>
        <translation>Historial de llamadas:</translation>
    </message>
    <message>
        <source>Clear Call history</source>
        <translation>Borrar historial de llamadas</translation>
    </message>
    <message>
        <source>Export history</source>
        <translation>Exportar historial</translation>
    </message>
    <message>
        <source>Nothing to export: history is empty</source>
        <translation>Nada que exportar: el historial está vacío</translation>
    </message>
    <message>
        <source>Save File</source>
        <translation>Guardar archivo</translation>
    </message>
    <message>
        <source>Comma-Separated Values (*.csv)</source>
        <translation>Valores separados por comas (*.csv)</translation>
    </message>
    <message>
        <source>History exported successfully</source>
        <translation>Historial exportado correctamente</translation>
    </message>
    <message>
        <source>The history could not be saved in that folder. Choose a folder you can write to and export again.</source>
        <translation>No se ha podido guardar el historial en esa carpeta. Elija una carpeta en la que pueda escribir y exporte de nuevo.</translation>
    </message>
    <message>
        <source>The history could not be written to the file. Check that the disk has room and export again.</source>
        <translation>No se ha podido escribir el historial en el archivo. Compruebe que el disco tiene espacio y exporte de nuevo.</translation>
    </message>
</context>
<context>
    <name>IntroPage</name>
    <message>
        <source>Kestrane Orbiline - Welcome</source>
        <translation>Kestrane Orbiline - Bienvenido</translation>
    </message>
    <message>
        <source>Please configure the language and the operator</source>
        <translation>Configure el idioma y el operador</translation>
    </message>
    <message>
        <source>Language:</source>
        <translation>Idioma:</translation>
    </message>
    <message>
        <source>Operator:</source>
        <translation>Operador:</translation>
    </message>
    <message>
        <source>Selected language not available for selected Operator</source>
        <translation>El idioma seleccionado no está disponible para el operador seleccionado</translation>
    </message>
</context>
<context>
    <name>LoggedInWidget</name>
    <message>
        <source>Immediate</source>
        <translation>Inmediato</translation>
    </message>
    <message>
        <source>On no answer</source>
        <translation>Si no contesta</translation>
    </message>
    <message>
        <source>On Busy</source>
        <translation>Si está ocupado</translation>
    </message>
    <message>
        <source>Contacts</source>
        <translation>Contactos</translation>
    </message>
    <message>
        <source>Calls</source>
        <translation>Llamadas</translation>
    </message>
    <message>
        <source>cfw</source>
        <translation>desv</translation>
    </message>
    <message>
        <source>s4b</source>
        <translation>s4b</translation>
    </message>
    <message>
        <source>Error on Skype for Business integration.
Make sure Skype for Business is connected.</source>
        <translation>Error en la integración con Skype for Business.
Compruebe que Skype for Business está conectado.</translation>
    </message>
    <message>
        <source>Log</source>
        <translation>Registro</translation>
    </message>
    <message>
        <source>Forwarding</source>
        <translation>Desvío</translation>
    </message>
    <message>
        <source>Calls Forward</source>
        <translation>Desvío de llamadas</translation>
    </message>
    <message>
        <source>DND: err</source>
        <translation>No molestar: error</translation>
    </message>
    <message>
        <source>DND: on</source>
        <translation>No molestar: activo</translation>
    </message>
    <message>
        <source>DND: off</source>
        <translation>No molestar: inactivo</translation>
    </message>
    <message>
        <source>ACLI: %1</source>
        <translation>Número mostrado: %1</translation>
    </message>
    <message>
        <source>PC</source>
        <translation>PC</translation>
    </message>
    <message>
        <source>ACLI</source>
        <translation>Número mostrado</translation>
    </message>
    <message>
        <source>+%1 (Fixed)</source>
        <translation>+%1 (Fijo)</translation>
    </message>
    <message>
        <source>+%1 (Mobile)</source>
        <translation>+%1 (Móvil)</translation>
    </message>
    <message>
        <source>+%1 (Company)</source>
        <translation>+%1 (Empresa)</translation>
    </message>
    <message>
        <source>+%1 (Hunt Group)</source>
        <translation>+%1 (Grupo de búsqueda)</translation>
    </message>
    <message>
        <source>Anonymous</source>
        <translation>Anónimo</translation>
    </message>
    <message numerus="yes">
        <source>%n new message(s)</source>
        <translation>
            <numerusform>%n mensaje nuevo</numerusform>
            <numerusform>%n mensajes nuevos</numerusform>
        </translation>
    </message>
    <message>
        <source>no new messages</source>
        <translation>no hay mensajes nuevos</translation>
    </message>
    <message>
        <source>Error log (%1)</source>
        <translation>Registro de errores (%1)</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Desactivado</translation>
    </message>
    <message>
        <source>Voicemail (%1)</source>
        <translation>Buzón de voz (%1)</translation>
    </message>
    <message>
        <source>Fixed (%1)</source>
        <translation>Fijo (%1)</translation>
    </message>
    <message>
        <source>Mobile (%1)</source>
        <translation>Móvil (%1)</translation>
    </message>
    <message>
        <source>Other...</source>
        <translation>Otro...</translation>
    </message>
    <message numerus="yes">
        <source>%1 (after %n second(s))</source>
        <translation>
            <numerusform>%1 (tras %n segundo)</numerusform>
            <numerusform>%1 (tras %n segundos)</numerusform>
        </translation>
    </message>
    <message>
        <source>Calls Forwarding:</source>
        <translation>Desvío de llamadas:</translation>
    </message>
    <message>
        <source>Setup call forward</source>
        <translation>Configurar desvío</translation>
    </message>
</context>
<context>
    <name>LoggingWidget</name>
    <message>
        <source>Loading...</source>
        <translation>Cargando...</translation>
    </message>
    <message>
        <source>Stopping...</source>
        <translation>Deteniendo...</translation>
    </message>
</context>
<context>
    <name>LoginWidget</name>
    <message>
        <source>Setup credentials</source>
        <translation>Configurar credenciales</translation>
    </message>
    <message>
        <source>Username:</source>
        <translation>Usuario:</translation>
    </message>
    <message>
        <source>Enter username</source>
        <translation>Introduzca el nombre de usuario</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Contraseña:</translation>
    </message>
    <message>
        <source>Enter password</source>
        <translation>Introduzca la contraseña</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>Iniciar sesión</translation>
    </message>
    <message>
        <source>Press to login</source>
        <translation>Pulse para iniciar sesión</translation>
    </message>
    <message>
        <source>Sign out</source>
        <translation>Cerrar sesión</translation>
    </message>
    <message>
        <source>Press to sign out</source>
        <translation>Pulse para cerrar sesión</translation>
    </message>
    <message>
        <source>Sign in automatically</source>
        <translation>Iniciar sesión automáticamente</translation>
    </message>
    <message>
        <source>Check to sign in with these credentials whenever the application starts</source>
        <translation>Marque para iniciar sesión con estas credenciales cada vez que se inicie la aplicación</translation>
    </message>
    <message>
        <source>Reset credentials</source>
        <translation>Restablecer credenciales</translation>
    </message>
    <message>
        <source>Check to reset your login credentials</source>
        <translation>Marque para restablecer sus credenciales de acceso</translation>
    </message>
    <message>
        <source>&lt;b&gt;Warning:&lt;/b&gt;&lt;br/&gt;This option will reset your current Softphone setup and you will be prompted to enter new credentials when the application restarts.</source>
        <translation>&lt;b&gt;Advertencia:&lt;/b&gt;&lt;br/&gt;Esta opción restablecerá la configuración actual del teléfono y se le pedirán nuevas credenciales cuando se reinicie la aplicación.</translation>
    </message>
    <message>
        <source>Signing out ends the calls in progress.</source>
        <translation>Al cerrar sesión terminan las llamadas en curso.</translation>
    </message>
    <message>
        <source>These calls will end: %1.</source>
        <translation>Estas llamadas terminarán: %1.</translation>
    </message>
</context>
<context>
    <name>LumadeskWindow</name>
    <message>
        <source>Reload stylesheets</source>
        <translation>Recargar hojas de estilo</translation>
    </message>
    <message>
        <source>&amp;Open</source>
        <translation>&amp;Abrir</translation>
    </message>
    <message>
        <source>&amp;Settings</source>
        <translation>&amp;Configuración</translation>
    </message>
    <message>
        <source>Export &amp;diagnostics data</source>
        <translation>Exportar datos de &amp;diagnóstico</translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation>Ace&amp;rca de</translation>
    </message>
    <message>
        <source>Simulate MWI</source>
        <translation>Simular mensaje en espera</translation>
    </message>
    <message>
        <source>Simulate calls</source>
        <translation>Simular llamadas</translation>
    </message>
    <message>
        <source>Do Not Disturb</source>
        <translation>No molestar</translation>
    </message>
    <message>
        <source>On</source>
        <translation>Activado</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Desactivado</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>&amp;Salir</translation>
    </message>
    <message>
        <source>Menu</source>
        <translation>Menú</translation>
    </message>
    <message>
        <source>Signed in, do not disturb</source>
        <translation>Sesión iniciada, no molestar</translation>
    </message>
    <message>
        <source>Signed in</source>
        <translation>Sesión iniciada</translation>
    </message>
    <message>
        <source>Signing in...</source>
        <translation>Iniciando sesión...</translation>
    </message>
    <message>
        <source>Connection lost, reconnecting...</source>
        <translation>Conexión perdida, reconectando...</translation>
    </message>
    <message>
        <source>Not signed in</source>
        <translation>Sesión no iniciada</translation>
    </message>
    <message>
        <source>%1 - First login</source>
        <translation>%1 - Primer inicio de sesión</translation>
    </message>
    <message>
        <source>Click to open settings</source>
        <translation>Haga clic para abrir la configuración</translation>
    </message>
    <message>
        <source>%1 - Welcome back</source>
        <translation>%1 - Bienvenido de nuevo</translation>
    </message>
    <message>
        <source>Call failed</source>
        <translation>La llamada ha fallado</translation>
    </message>
    <message>
        <source>Could not start your call</source>
        <translation>No se ha podido iniciar la llamada</translation>
    </message>
    <message>
        <source>You must be logged in to make calls</source>
        <translation>Debe iniciar sesión para realizar llamadas</translation>
    </message>
    <message>
        <source>Skype for Business disconnected</source>
        <translation>Skype for Business desconectado</translation>
    </message>
    <message>
        <source>Some features will not be available</source>
        <translation>Algunas funciones no estarán disponibles</translation>
    </message>
    <message>
        <source>%1 cannot communicate with Skype for Business</source>
        <translation>%1 no puede comunicarse con Skype for Business</translation>
    </message>
    <message>
        <source>Some features will not be available, please restart both %1 and Skype for Business. If the problem persists please reinstall Skype for Business.</source>
        <translation>Algunas funciones no estarán disponibles. Reinicie %1 y Skype for Business. Si el problema continúa, vuelva a instalar Skype for Business.</translation>
    </message>
    <message>
        <source>Connection lost</source>
        <translation>Conexión perdida</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Advertencia</translation>
    </message>
    <message>
        <source>Select destination folder</source>
        <translation>Seleccione la carpeta de destino</translation>
    </message>
    <message>
        <source>The diagnostics data could not be exported.</source>
        <translation>No se han podido exportar los datos de diagnóstico.</translation>
    </message>
    <message>
        <source>The diagnostics data was exported to this file:</source>
        <translation>Los datos de diagnóstico se han exportado a este archivo:</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Acerca de</translation>
    </message>
    <message>
        <source>&lt;b&gt;%1&lt;/b&gt;&lt;br/&gt;Version %2&lt;p&gt;Soft phone and call-control desk for Orbiline business telephony.</source>
        <translation>&lt;b&gt;%1&lt;/b&gt;&lt;br/&gt;Versión %2&lt;p&gt;Teléfono por software y consola de control de llamadas para la telefonía empresarial Orbiline.</translation>
    </message>
    <message>
        <source>Call not started</source>
        <translation>Llamada no iniciada</translation>
    </message>
    <message>
        <source>The number handed over holds control or direction characters, so it was not called. Check the number and call it from here.</source>
        <translation>El número recibido contiene caracteres de control o de dirección, por lo que no se ha marcado. Compruebe el número y llame desde aquí.</translation>
    </message>
    <message>
        <source>The number handed over holds characters that are not part of a phone number, so it was not called. Check the number and call it from here.</source>
        <translation>El número recibido contiene caracteres que no forman parte de un número de teléfono, por lo que no se ha marcado. Compruebe el número y llame desde aquí.</translation>
    </message>
    <message>
        <source>The application is about to exit.</source>
        <translation>La aplicación se va a cerrar.</translation>
    </message>
    <message>
        <source>You won't be able to receive calls while the application is closed.</source>
        <translation>No podrá recibir llamadas mientras la aplicación esté cerrada.</translation>
    </message>
    <message>
        <source>These calls will end: %1. You won't be able to receive calls while the application is closed.</source>
        <translation>Estas llamadas terminarán: %1. No podrá recibir llamadas mientras la aplicación esté cerrada.</translation>
    </message>
</context>
<context>
    <name>MakeCallWidget</name>
    <message>
        <source>Delete contact.</source>
        <translation>Eliminar contacto.</translation>
    </message>
    <message>
        <source>Are you sure?
This operation cannot be undone!</source>
        <translation>¿Está seguro?
¡Esta operación no se puede deshacer!</translation>
    </message>
    <message>
        <source>Call</source>
        <translation>Llamar</translation>
    </message>
    <message>
        <source>Edit contact</source>
        <translation>Editar contacto</translation>
    </message>
    <message>
        <source>Delete contact</source>
        <translation>Eliminar contacto</translation>
    </message>
    <message>
        <source>Add contact</source>
        <translation>Añadir contacto</translation>
    </message>
    <message>
        <source>Copy number</source>
        <translation>Copiar número</translation>
    </message>
    <message>
        <source>Show/Hide dialpad</source>
        <translation>Mostrar/ocultar teclado</translation>
    </message>
    <message>
        <source>Search contacts...</source>
        <translation>Buscar contactos...</translation>
    </message>
    <message>
        <source>Contacts...</source>
        <translation>Contactos...</translation>
    </message>
    <message>
        <source>Import contacts from CSV</source>
        <translation>Importar contactos desde CSV</translation>
    </message>
</context>
<context>
    <name>NoContactsWidget</name>
    <message>
        <source>No contacts found</source>
        <translation>No se han encontrado contactos</translation>
    </message>
    <message>
        <source>No contacts available</source>
        <translation>No hay contactos disponibles</translation>
    </message>
    <message>
        <source>Press '+' to add.</source>
        <translation>Pulse '+' para añadir.</translation>
    </message>
    <message>
        <source>No valid contacts available</source>
        <translation>No hay contactos válidos disponibles</translation>
    </message>
    <message>
        <source>Use the search field to search for contacts.</source>
        <translation>Utilice el campo de búsqueda para buscar contactos.</translation>
    </message>
    <message>
        <source>Skype for Business is not connected</source>
        <translation>Skype for Business no está conectado</translation>
    </message>
    <message>
        <source>Sign into Skype for Business to see your contacts.</source>
        <translation>Inicie sesión en Skype for Business para ver sus contactos.</translation>
    </message>
</context>
<context>
    <name>NumpadWidget</name>
    <message>
        <source>Dial number</source>
        <translation>Marcar número</translation>
    </message>
    <message>
        <source>Enter number</source>
        <translation>Introduzca el número</translation>
    </message>
</context>
<context>
    <name>PhoneNumberResolver</name>
    <message>
        <source>Private number</source>
        <translation>Número privado</translation>
    </message>
    <message>
        <source>Voicemail</source>
        <translation>Buzón de voz</translation>
    </message>
    <message>
        <source>My Call Pickup</source>
        <translation>Captura de mis llamadas</translation>
    </message>
    <message>
        <source>Group Call Pickup</source>
        <translation>Captura de llamadas del grupo</translation>
    </message>
</context>
<context>
    <name>ProgramStart</name>
    <message>
        <source>The program could not start. Start it again; if it fails again, send its log to your administrator.</source>
        <translation>No se ha podido iniciar el programa. Inícielo de nuevo; si vuelve a fallar, envíe el registro a su administrador.</translation>
    </message>
    <message>
        <source>Missing OpCo configuration</source>
        <translation>No se ha elegido ningún operador, así que el programa termina. Inícielo de nuevo y elija su operador.</translation>
    </message>
</context>
<context>
    <name>QAbstractTableModel</name>
    <message>
        <source>Remote number</source>
        <translation>Número remoto</translation>
    </message>
    <message>
        <source>Duration (seconds)</source>
        <translation>Duración (segundos)</translation>
    </message>
    <message>
        <source>Date/Time</source>
        <translation>Fecha/hora</translation>
    </message>
</context>
<context>
    <name>QPlatformTheme</name>
    <message>
        <source>OK</source>
        <translation>Aceptar</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>&amp;Yes</source>
        <translation>&amp;Sí</translation>
    </message>
    <message>
        <source>&amp;No</source>
        <translation>&amp;No</translation>
    </message>
</context>
<context>
    <name>SelectContactsPage</name>
    <message>
        <source>Select All</source>
        <translation>Seleccionar todo</translation>
    </message>
    <message>
        <source>Deselect All</source>
        <translation>Deseleccionar todo</translation>
    </message>
    <message numerus="yes">
        <source>%n contacts selected</source>
        <translation>
            <numerusform>%n contacto seleccionado</numerusform>
            <numerusform>%n contactos seleccionados</numerusform>
        </translation>
    </message>
    <message>
        <source>Reading contacts: %1 of %2</source>
        <translation>Leyendo contactos: %1 de %2</translation>
    </message>
</context>
<context>
    <name>SelectCsvPage</name>
    <message>
        <source>Select a CSV file</source>
        <translation>Seleccione un archivo CSV</translation>
    </message>
    <message>
        <source>Please select a file with up to %1 contacts.
An example of the supported format can be seen below.</source>
        <translation>Seleccione un archivo con hasta %1 contactos.
A continuación se muestra un ejemplo del formato admitido.</translation>
    </message>
    <message>
        <source>Browse</source>
        <translation>Examinar</translation>
    </message>
    <message>
        <source>First name</source>
        <translation>Nombre</translation>
    </message>
    <message>
        <source>Surname</source>
        <translation>Apellidos</translation>
    </message>
    <message>
        <source>Phone Number</source>
        <translation>Número de teléfono</translation>
    </message>
    <message>
        <source>John</source>
        <translation>Juan</translation>
    </message>
    <message>
        <source>Smith</source>
        <translation>García</translation>
    </message>
    <message>
        <source>Jane</source>
        <translation>María</translation>
    </message>
    <message>
        <source>Doe</source>
        <translation>Pérez</translation>
    </message>
    <message>
        <source>Comma-Separated Values (*.csv)</source>
        <translation>Valores separados por comas (*.csv)</translation>
    </message>
    <message numerus="yes">
        <source>A quote is not closed on %n line(s) of the file: %1. Correct the file and select it again.</source>
        <translation>
            <numerusform>Hay una comilla sin cerrar en %n línea del archivo: %1. Corrija el archivo y selecciónelo de nuevo.</numerusform>
            <numerusform>Hay comillas sin cerrar en %n líneas del archivo: %1. Corrija el archivo y selecciónelo de nuevo.</numerusform>
        </translation>
    </message>
    <message>
        <source>The file could not be read. Check that it is a CSV file you may read, and select it again.</source>
        <translation>No se ha podido leer el archivo. Compruebe que es un archivo CSV que puede leer y selecciónelo de nuevo.</translation>
    </message>
    <message>
        <source>The file has no column of names or numbers. Give its first line the column names of the example below and select it again.</source>
        <translation>El archivo no tiene ninguna columna de nombres o números. Ponga en su primera línea los nombres de columna del ejemplo de abajo y selecciónelo de nuevo.</translation>
    </message>
    <message>
        <source>The file holds no contacts. Select a file with at least one contact below its first line.</source>
        <translation>El archivo no contiene contactos. Seleccione un archivo con al menos un contacto debajo de su primera línea.</translation>
    </message>
    <message>
        <source>The file holds more than %1 contacts. Split it into smaller files and import each of them.</source>
        <translation>El archivo contiene más de %1 contactos. Divídalo en archivos más pequeños e importe cada uno de ellos.</translation>
    </message>
    <message>
        <source>No file is selected. Select a CSV file first.</source>
        <translation>No hay ningún archivo seleccionado. Seleccione primero un archivo CSV.</translation>
    </message>
    <message>
        <source>The contacts could not be read from the file. Select it again.</source>
        <translation>No se han podido leer los contactos del archivo. Selecciónelo de nuevo.</translation>
    </message>
    <message>
        <source>Save file</source>
        <translation>Guardar archivo</translation>
    </message>
</context>
<context>
    <name>SingleCallWidget</name>
    <message>
        <source>Answer</source>
        <translation>Responder</translation>
    </message>
    <message>
        <source>Hold</source>
        <translation>Retener</translation>
    </message>
    <message>
        <source>Mute</source>
        <translation>Silenciar</translation>
    </message>
    <message>
        <source>More</source>
        <translation>Más</translation>
    </message>
    <message>
        <source>Hang up</source>
        <translation>Colgar</translation>
    </message>
    <message>
        <source>Recall</source>
        <translation>Volver a llamar</translation>
    </message>
    <message>
        <source>Answer call</source>
        <translation>Responder a la llamada</translation>
    </message>
    <message>
        <source>Toggle hold</source>
        <translation>Poner o quitar en espera</translation>
    </message>
    <message>
        <source>Toggle microphone mute</source>
        <translation>Silenciar o activar el micrófono</translation>
    </message>
    <message>
        <source>More options</source>
        <translation>Más opciones</translation>
    </message>
    <message>
        <source>Hangup</source>
        <translation>Colgar</translation>
    </message>
    <message>
        <source>You must be logged in to call back.</source>
        <translation>Debe iniciar sesión para volver a llamar.</translation>
    </message>
    <message>
        <source>The call could not be put on hold.</source>
        <translation>No se ha podido poner la llamada en espera.</translation>
    </message>
    <message>
        <source>The call could not be taken off hold.</source>
        <translation>No se ha podido recuperar la llamada en espera.</translation>
    </message>
    <message>
        <source>The call back could not be started.</source>
        <translation>No se ha podido volver a llamar.</translation>
    </message>
    <message>
        <source>call declined</source>
        <translation>llamada rechazada</translation>
    </message>
</context>
<context>
    <name>SingleCallWidgetPrivate</name>
    <message>
        <source>Unknown</source>
        <translation>Desconocido</translation>
    </message>
    <message numerus="yes">
        <source>%n Missed call(s)</source>
        <translation>
            <numerusform>%n llamada perdida</numerusform>
            <numerusform>%n llamadas perdidas</numerusform>
        </translation>
    </message>
    <message>
        <source>&amp;Show Dialpad</source>
        <translation>&amp;Mostrar teclado</translation>
    </message>
    <message>
        <source>&amp;Transfer</source>
        <translation>&amp;Transferir</translation>
    </message>
</context>
<context>
    <name>SoundSetupPage</name>
    <message>
        <source>Audio Setup</source>
        <translation>Configuración de audio</translation>
    </message>
    <message>
        <source>Set up your sound devices</source>
        <translation>Configure sus dispositivos de sonido</translation>
    </message>
    <message>
        <source>Ringtone for incoming calls:</source>
        <translation>Tono para llamadas entrantes:</translation>
    </message>
    <message>
        <source>The selected file for ringtone is %1</source>
        <translation>El archivo seleccionado para el tono es %1</translation>
    </message>
    <message>
        <source>Press to select a file for ringtone</source>
        <translation>Pulse para seleccionar un archivo para el tono</translation>
    </message>
    <message>
        <source>Ring on all available speakers</source>
        <translation>Sonar en todos los altavoces disponibles</translation>
    </message>
    <message>
        <source>Speaker</source>
        <translation>Altavoz</translation>
    </message>
    <message>
        <source>Volume</source>
        <translation>Volumen</translation>
    </message>
    <message>
        <source>Mute speaker</source>
        <translation>Silenciar altavoz</translation>
    </message>
    <message>
        <source>Press to stop playing the selected file for ringtone</source>
        <translation>Pulse para detener la reproducción del archivo seleccionado para el tono</translation>
    </message>
    <message>
        <source>Press to play the selected file for ringtone</source>
        <translation>Pulse para reproducir el archivo seleccionado para el tono</translation>
    </message>
    <message>
        <source>Microphone</source>
        <translation>Micrófono</translation>
    </message>
    <message>
        <source>Mute microphone</source>
        <translation>Silenciar micrófono</translation>
    </message>
    <message>
        <source>No speaker was found. Connect one to hear calls and the ringtone.</source>
        <translation>No se ha encontrado ningún altavoz. Conecte uno para oír las llamadas y el tono de llamada.</translation>
    </message>
    <message>
        <source>No microphone was found. Connect one to be heard in calls.</source>
        <translation>No se ha encontrado ningún micrófono. Conecte uno para que le oigan en las llamadas.</translation>
    </message>
    <message>
        <source>"%1" cannot be read. Choose another file for the ringtone.</source>
        <translation>No se puede leer «%1». Elija otro archivo para el tono de llamada.</translation>
    </message>
    <message>
        <source>"%1" is not a WAV sound file. Choose a WAV file for the ringtone.</source>
        <translation>«%1» no es un archivo de sonido WAV. Elija un archivo WAV para el tono de llamada.</translation>
    </message>
    <message>
        <source>"%1" is a WAV file in a form that cannot be played. Choose another WAV file for the ringtone.</source>
        <translation>«%1» es un archivo WAV en un formato que no se puede reproducir. Elija otro archivo WAV para el tono de llamada.</translation>
    </message>
    <message>
        <source>The selected file cannot be played in the application!</source>
        <translation>¡El archivo seleccionado no se puede reproducir en la aplicación!</translation>
    </message>
    <message>
        <source>Select Sound File</source>
        <translation>Seleccione el archivo de sonido</translation>
    </message>
    <message>
        <source>Sound (*.wav)</source>
        <translation>Sonido (*.wav)</translation>
    </message>
</context>
</TS>
